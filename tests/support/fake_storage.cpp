/*
 * Plays the server side of a chunked upload. An open request creates a FakeUpload and registers
 * the chunk and completion paths for that session, whose handlers then record what arrives.
 * Scripted replies and the records share one Impl under its mutex. Handlers hold weak pointers to
 * it, so they answer 410 once the FakeStorage is gone. Script a step before the client reaches it,
 * since handlers read the settings when a request comes in.
 */
#include "support/fake_storage.h"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "instances/upload_names.h"
#include "util/url.h"

namespace veldrin::testing {

std::string PatternBytes(size_t size) {
  std::string out(size, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
  // is (1792 + 1) % 256 = 1.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return out;
}

std::string FakeUpload::Assembled() const {
  std::string out;
  // The map iterates by index, so chunks arriving as 1, 0 are still joined as 0, 1. A missing
  // index leaves no gap in the result.
  for (const auto& [index, bytes] : chunks) out += bytes;
  return out;
}

struct FakeStorage::Impl {
  FakePlatform* platform = nullptr;
  bool keep_bytes = true;
  FakeUploadRoutes routes;
  mutable std::mutex mu;
  std::vector<FakeUpload> uploads;
  std::string chunk_size_json;
  std::optional<FakeReply> open_reply;
  std::map<int64_t, FakeReply> chunk_replies;
  int chunk_status = 200;
  std::optional<FakeReply> complete_reply;

  // The answer once the model is gone and the platform still serves its paths.
  static FakeReply Gone() { return FakeReply{410, R"({"message":"no storage model"})"}; }

  // Call with mu held, and drop the pointer before releasing it: a later open may grow the vector
  // and move its elements.
  FakeUpload* Find(const std::string& id) {
    for (FakeUpload& u : uploads) {
      if (u.id == id) return &u;
    }
    return nullptr;
  }

  // The chunk size the client works with: the answer's when it is a positive 32-bit number.
  int64_t ClientChunkSize() const {
    // Parsing without exceptions turns malformed text into a value that is not a number, so it
    // falls through to the default. "4096" gives 4096, while "0", "-1" and "2147483648" give the
    // default.
    const auto value = nlohmann::json::parse(chunk_size_json, nullptr, false);
    if (value.is_number_integer() && value.get<int64_t>() > 0 &&
        value.get<int64_t>() <= INT32_MAX) {
      return value.get<int64_t>();
    }
    return instances::kDefaultChunkBytes;
  }

  // Static with a shared_ptr parameter, because the handlers registered here need a weak_ptr to
  // the model.
  static FakeReply Open(const std::shared_ptr<Impl>& impl, const RecordedRequest& req) {
    FakeUpload upload;
    int64_t chunks = 0;
    std::string answer;
    {
      std::lock_guard lock(impl->mu);
      // A scripted reply ends the request here: no upload is recorded and no paths are registered.
      if (impl->open_reply) return *impl->open_reply;
      const auto body = nlohmann::json::parse(req.body, nullptr, false);
      if (!body.is_object()) return FakeReply{400, R"({"message":"bad upload request"})"};
      // Uploads are never removed, so the count gives a fresh id each time.
      upload.id = fmt::format("up/{}", impl->uploads.size() + 1);
      upload.request_body = req.body;
      // Members of another type stay empty, for the test to see, rather than throw here.
      const auto text = [&](const char* key) {
        const auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
      };
      const auto size = body.find(instances::kUploadKeySize);
      upload.path = text(instances::kUploadKeyPath);
      upload.size = size != body.end() && size->is_number_integer() ? size->get<int64_t>() : 0;
      upload.mime_type = text(instances::kUploadKeyMimeType);
      impl->uploads.push_back(upload);
      const int64_t chunk = impl->ClientChunkSize();
      // Rounds up: size 10 with chunks of 4 gives (10 + 3) / 4 = 3. Size 0 gives 0, leaving just
      // the spare indices.
      chunks = (upload.size + chunk - 1) / chunk;
      answer = fmt::format(R"({{"{}":"{}")", instances::kUploadKeySessionId, upload.id);
      if (!impl->chunk_size_json.empty()) {
        // The text goes in unquoted and unchecked, so a test can send the client a member of the
        // wrong type or range.
        answer += fmt::format(R"(,"{}":{})", instances::kUploadKeyChunkSize, impl->chunk_size_json);
      }
      answer += "}";
    }
    // Outside the model's lock: the platform takes its own. Spare indices past the last are
    // served too, so what a client sends beyond the announced size is seen.
    std::weak_ptr<Impl> weak = impl;
    const std::string id = upload.id;
    // The paths carry the escaped id, while the handlers capture the plain one, which Find
    // compares.
    const std::string escaped = util::PathEscape(id);
    for (int64_t index = 0; index < chunks + impl->routes.spare_chunks; ++index) {
      impl->platform->Handle("POST",
                             fmt::format(fmt::runtime(impl->routes.chunk_format), escaped, index),
                             [weak, id, index](const RecordedRequest& chunk) {
                               auto model = weak.lock();
                               return model ? model->Chunk(id, index, chunk) : Gone();
                             });
    }
    impl->platform->Handle("POST", fmt::format(fmt::runtime(impl->routes.complete_format), escaped),
                           [weak, id](const RecordedRequest&) {
                             auto model = weak.lock();
                             return model ? model->Complete(id) : Gone();
                           });
    return FakeReply{200, answer};
  }

  FakeReply Chunk(const std::string& id, int64_t index, const RecordedRequest& req) {
    std::lock_guard lock(mu);
    // A scripted reply comes before any recording, so this chunk shows up in neither chunks nor
    // arrivals.
    if (auto it = chunk_replies.find(index); it != chunk_replies.end()) return it->second;
    FakeUpload* upload = Find(id);
    // A chunk sent twice overwrites its bytes but adds a second arrival: 0, 1, 1 leaves two chunks
    // and three arrivals. This happens whatever chunk_status is.
    upload->chunks[index] = keep_bytes ? req.body : std::string();
    upload->arrivals.push_back(index);
    return FakeReply{chunk_status, ""};
  }

  FakeReply Complete(const std::string& id) {
    std::lock_guard lock(mu);
    FakeUpload* upload = Find(id);
    // Set before the scripted reply is looked at, so a completion scripted to fail still counts as
    // completed. Whether all chunks arrived is not checked.
    upload->completed = true;
    if (complete_reply) return *complete_reply;
    return FakeReply{
        200, nlohmann::json{{instances::kUploadKeyStoragePath, kFakeStoredPrefix + upload->path}}
                 .dump()};
  }
};

FakeStorage::FakeStorage(FakePlatform& platform, bool keep_bytes, FakeUploadRoutes routes)
    : impl_(std::make_shared<Impl>()) {
  impl_->platform = &platform;
  impl_->keep_bytes = keep_bytes;
  impl_->routes = std::move(routes);
  std::weak_ptr<Impl> weak = impl_;
  // The path is read from impl_, as routes has been moved from by now.
  platform.Handle("POST", impl_->routes.session_path, [weak](const RecordedRequest& req) {
    auto model = weak.lock();
    return model ? Impl::Open(model, req) : Impl::Gone();
  });
}

FakeStorage::~FakeStorage() = default;

void FakeStorage::ChunkSize(std::string json) {
  std::lock_guard lock(impl_->mu);
  // Affects sessions opened afterwards; those already open keep the number of chunk paths they
  // were given.
  impl_->chunk_size_json = std::move(json);
}

void FakeStorage::OpenReply(FakeReply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->open_reply = std::move(reply);
}

void FakeStorage::ChunkReply(int64_t index, FakeReply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->chunk_replies[index] = std::move(reply);
}

void FakeStorage::ChunkStatus(int status) {
  std::lock_guard lock(impl_->mu);
  impl_->chunk_status = status;
}

void FakeStorage::CompleteReply(FakeReply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->complete_reply = std::move(reply);
}

std::vector<FakeUpload> FakeStorage::Uploads() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy made under the lock, so a test can inspect it while requests still arrive.
  return impl_->uploads;
}

}  // namespace veldrin::testing
