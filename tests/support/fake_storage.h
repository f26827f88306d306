#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instances/upload_names.h"
#include "support/fake_platform.h"

namespace veldrin::testing {

/// One upload session as the storage model saw it.
struct FakeUpload {
  /// The session id handed out ("up/1", "up/2", …: its "/" must reach the paths escaped).
  std::string id;
  /// The open request's body as sent, and its members.
  std::string request_body;
  std::string path;
  int64_t size = 0;
  std::string mime_type;
  /// The bytes of each accepted chunk by index, and the indices in arrival order.
  std::map<int64_t, std::string> chunks;
  std::vector<int64_t> arrivals;
  bool completed = false;

  /// The accepted chunks joined in index order.
  std::string Assembled() const;
};

/// Bytes that no file-type signature claims and that sniff as binary, so files of any size are
/// alike.
std::string PatternBytes(size_t size);

/// The storage path of the model's completion answer: this prefix and the session's path.
inline constexpr const char* kFakeStoredPrefix = "stored/";

/// The paths an upload model serves: the storage upload's by default.
struct FakeUploadRoutes {
  std::string session_path = instances::kUploadSessionPath;
  /// The escaped session id, then the index.
  std::string chunk_format = instances::kUploadChunkPattern;
  /// The escaped session id.
  std::string complete_format = instances::kUploadCompletePattern;
  /// Chunk indices served past those the announced size needs: one sees a client that sends too
  /// much; more take the chunks of a file read past the length it announced.
  int64_t spare_chunks = 1;
};

/// A model of the platform's storage upload on a FakePlatform: it opens sessions, keeps each chunk
/// by its index and answers the completion, serving the paths of instances/upload_names.h. Each
/// step can be scripted to fail; every request is still recorded by the platform.
class FakeStorage {
 public:
  /// Without `keep_bytes` the chunks are counted but their bytes dropped (for benchmarks).
  explicit FakeStorage(FakePlatform& platform, bool keep_bytes = true,
                       FakeUploadRoutes routes = {});
  ~FakeStorage();
  FakeStorage(const FakeStorage&) = delete;
  FakeStorage& operator=(const FakeStorage&) = delete;

  /// The `chunk_size` member of the session answers, as JSON text; empty leaves it out (the
  /// default).
  void ChunkSize(std::string json);
  /// The open request is answered with this instead of a new session.
  void OpenReply(FakeReply reply);
  /// Chunk `index` of every session is answered with this instead of being kept.
  void ChunkReply(int64_t index, FakeReply reply);
  /// The status of the answer to a kept chunk (200 by default).
  void ChunkStatus(int status);
  /// The completion is answered with this instead of {"storage_path": prefix + path}.
  void CompleteReply(FakeReply reply);

  std::vector<FakeUpload> Uploads() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace veldrin::testing
