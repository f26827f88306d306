#include "support/fake_drive.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "resources/names.h"

namespace veldrin::testing {

struct FakeDrive::Impl {
  FakePlatform* platform = nullptr;
  mutable std::mutex mu;
  int presigned = 0;
  int downloads = 0;
  int refusals_left = 0;
  FakeReply refusal;
  // The bytes behind each URL handed out.
  std::map<int, std::string> served;

  static FakeReply Gone() { return FakeReply{410, R"({"message":"no drive model"})"}; }

  // A presign answer with a new URL for the bytes.
  FakeReply Presign(const std::string& path, const std::string& content, int64_t size) {
    int n = 0;
    {
      std::lock_guard lock(mu);
      n = ++presigned;
      served[n] = content;
    }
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

  FakeReply Download(int n) {
    std::lock_guard lock(mu);
    ++downloads;
    if (refusals_left > 0) {
      --refusals_left;
      return refusal;
    }
    return FakeReply{200, served[n]};
  }
};

FakeDrive::FakeDrive(FakePlatform& platform)
    : impl_(std::make_shared<Impl>()),
      uploads_(platform, true,
               FakeUploadRoutes{resources::kDriveUploadPath, resources::kDriveUploadChunkFormat,
                                resources::kDriveUploadCompleteFormat}) {
  impl_->platform = &platform;
}

FakeDrive::~FakeDrive() = default;

void FakeDrive::AddFile(const std::string& converted_path, std::string content, int64_t size) {
  const int64_t announced = size < 0 ? static_cast<int64_t>(content.size()) : size;
  std::weak_ptr<Impl> weak = impl_;
  impl_->platform->Handle(
      "GET", resources::kDrivePresignPrefix + converted_path,
      [weak, converted_path, content = std::move(content), announced](const RecordedRequest&) {
        auto model = weak.lock();
        if (!model) return Impl::Gone();
        const int next = [&] {
          std::lock_guard lock(model->mu);
          return model->presigned + 1;
        }();
        // The URL's path is known before the answer names it, so it is served from the start.
        model->platform->Handle("GET", fmt::format("{}{}", kFakePresignedPrefix, next),
                                [weak, next](const RecordedRequest&) {
                                  auto m = weak.lock();
                                  return m ? m->Download(next) : Impl::Gone();
                                });
        return model->Presign(converted_path, content, announced);
      });
}

void FakeDrive::AddFolder(const std::string& converted_path) {
  nlohmann::ordered_json body = {{resources::kEntryKeyPath, converted_path},
                                 {resources::kEntryKeySize, 0},
                                 {resources::kEntryKeyIsDirectory, true}};
  impl_->platform->Route("GET", resources::kDrivePresignPrefix + converted_path,
                         {FakeReply{200, body.dump()}});
}

void FakeDrive::PresignReply(const std::string& converted_path, FakeReply reply) {
  impl_->platform->Handle("GET", resources::kDrivePresignPrefix + converted_path,
                          [reply](const RecordedRequest&) { return reply; });
}

void FakeDrive::RefuseDownloads(int count, FakeReply reply) {
  std::lock_guard lock(impl_->mu);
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
