/*
 * Models file downloads in two hops on a fake platform: a presign request returns a new numbered
 * URL, and fetching that URL returns the bytes. Uploads are left to a FakeStorage set up with the
 * drive's paths. Counters and pending refusals live in an Impl shared with the handlers and
 * guarded by its mutex. Handlers hold it weakly, so the platform may keep them after the model is
 * gone, when presign and download requests for files get a 410.
 */
#include "support/fake_drive.h"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "resources/names.h"

namespace veldrin::testing {

struct FakeDrive::Impl {
  FakePlatform* platform = nullptr;
  mutable std::mutex mu;
  int presigned = 0;
  int downloads = 0;
  // One budget for all presigned URLs, used up by whichever fetches come first.
  int refusals_left = 0;
  FakeReply refusal;

  static FakeReply Gone() { return FakeReply{410, R"({"message":"no drive model"})"}; }

  // A presign answer naming URL number `n`.
  FakeReply Presign(const std::string& path, int n, int64_t size) const {
    // For n = 3 the URL ends in /fake-presigned/3?sig=s3. An ordered_json keeps the keys in the
    // order written here. Only the arguments and the fixed platform pointer are read, so no lock
    // is needed.
    nlohmann::ordered_json body = {
        {resources::kEntryKeyPath, path},
        {resources::kEntryKeySize, size},
        {resources::kEntryKeyIsDirectory, false},
        {resources::kEntryKeyMimeType, "application/octet-stream"},
        {resources::kEntryKeyCreatedAt, "2026-01-02T03:04:05Z"},
        {resources::kEntryKeyModifiedAt, nullptr},
        {resources::kEntryKeyPresignedUrl,
         fmt::format("{}{}{}?sig=s{}", platform->base_url(), kFakePresignedPrefix, n, n)}};
    return FakeReply{200, body.dump()};
  }

  FakeReply Download(const std::string& content) {
    std::lock_guard lock(mu);
    // Counted before the refusal check, so with two refusals set, a client that succeeds on its
    // third fetch leaves a count of 3.
    ++downloads;
    if (refusals_left > 0) {
      --refusals_left;
      return refusal;
    }
    return FakeReply{200, content};
  }
};

FakeDrive::FakeDrive(FakePlatform& platform)
    : impl_(std::make_shared<Impl>()),
      uploads_(platform, true,
               // The drive takes every chunk up to the end of the file, whatever size was
               // announced (a pipe announces 0).
               FakeUploadRoutes{.session_path = resources::kDriveUploadPath,
                                .chunk_format = resources::kDriveUploadChunkFormat,
                                .complete_format = resources::kDriveUploadCompleteFormat,
                                .spare_chunks = 16}) {
  impl_->platform = &platform;
}

FakeDrive::~FakeDrive() = default;

void FakeDrive::AddFile(const std::string& converted_path, std::string content, int64_t size) {
  // Taken before content is moved into the handler below. Five bytes with size -1 announce 5; with
  // size 9 they announce 9 while the download still gives five, and an explicit 0 is announced as
  // 0.
  const int64_t announced = size < 0 ? static_cast<int64_t>(content.size()) : size;
  std::weak_ptr<Impl> weak = impl_;
  impl_->platform->Handle(
      "GET", resources::kDrivePresignPrefix + converted_path,
      [weak, converted_path, content = std::move(content), announced](const RecordedRequest&) {
        auto model = weak.lock();
        if (!model) return Impl::Gone();
        // The lock covers just the increment, so each presign gets its own number and the mutex is
        // free again before the platform is called. The route is then added from inside a running
        // handler, which FakePlatform has to allow.
        const int n = [&] {
          std::lock_guard lock(model->mu);
          return ++model->presigned;
        }();
        // The URL is served before the answer names it, so the client never finds it missing.
        model->platform->Handle("GET", fmt::format("{}{}", kFakePresignedPrefix, n),
                                [weak, content](const RecordedRequest&) {
                                  auto m = weak.lock();
                                  return m ? m->Download(content) : Impl::Gone();
                                });
        return model->Presign(converted_path, n, announced);
      });
}

void FakeDrive::AddFolder(const std::string& converted_path) {
  // A folder's answer has no presigned URL and does not raise the presign count.
  nlohmann::ordered_json body = {{resources::kEntryKeyPath, converted_path},
                                 {resources::kEntryKeySize, 0},
                                 {resources::kEntryKeyIsDirectory, true}};
  impl_->platform->Route("GET", resources::kDrivePresignPrefix + converted_path,
                         {FakeReply{200, body.dump()}});
}

void FakeDrive::PresignReply(const std::string& converted_path, FakeReply reply) {
  // The reply is captured by value and needs nothing from the model, so these requests are not
  // counted as presigned either.
  impl_->platform->Handle("GET", resources::kDrivePresignPrefix + converted_path,
                          [reply](const RecordedRequest&) { return reply; });
}

void FakeDrive::RefuseDownloads(int count, FakeReply reply) {
  std::lock_guard lock(impl_->mu);
  // Replaces whatever refusals were left rather than adding to them; a count of 0 lets downloads
  // through again.
  impl_->refusals_left = count;
  impl_->refusal = std::move(reply);
}

int FakeDrive::PresignCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->presigned;
}

int FakeDrive::DownloadCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->downloads;
}

}  // namespace veldrin::testing
