#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "util/context.h"
#include "util/error.h"

namespace veldrin::instances {

/// One local file in the platform's storage, as a message refers to it.
struct UploadedFile {
  std::string storage_path;
  /// The local base name with unsafe characters replaced.
  std::string file_name;
  std::string mime_type;
};

/// What an upload learns of a local file.
struct UploadFileInfo {
  bool is_dir = false;
  int64_t size = 0;
};

/// A local file opened for an upload.
class UploadReader {
 public:
  virtual ~UploadReader() = default;
  /// Reads at most `size` bytes into `buf`: 0 at the end of the file, and one read may give fewer
  /// bytes than asked.
  virtual util::Result<size_t> Read(char* buf, size_t size) = 0;
  /// Moves the read position back to the start of the file.
  virtual util::Status Rewind() = 0;
  /// What the open file is, taken from the open file itself, so it is the file that is read.
  virtual util::Result<UploadFileInfo> Info() const = 0;
};

/// The local files as an upload sees them: the machine's own, or a scripted stand-in in tests.
class UploadFileSystem {
 public:
  virtual ~UploadFileSystem() = default;
  /// Follows symbolic links; a failure names the path.
  virtual util::Result<UploadFileInfo> Stat(const std::string& path) const = 0;
  /// A failure names the path.
  virtual util::Result<std::unique_ptr<UploadReader>> Open(const std::string& path) const = 0;
};

/// The machine's own files.
const UploadFileSystem& LocalUploadFiles();

struct UploadOptions {
  /// Where the files are read; null for the machine's own.
  const UploadFileSystem* files = nullptr;
};

/// Uploads one local file in chunks through an upload session, and fails when the file's length
/// changes while it is read. Warnings and progress lines go to `err`.
util::Result<UploadedFile> UploadFile(const util::Context& ctx, const std::string& path,
                                      std::ostream& err, const UploadOptions& options = {});

/// Uploads the files one at a time in the order given and stops at the first failure, whose error
/// names the path. `out` ends with the records of every file uploaded, also on failure.
util::Status UploadFileForCommand(const util::Context& ctx, const std::vector<std::string>& paths,
                                  std::vector<UploadedFile>& out, std::ostream& err,
                                  const UploadOptions& options = {});

/// The body that opens an upload session, storage's and the drive's alike.
struct UploadSessionRequest {
  std::string path;
  int64_t size = 0;
  std::string mime_type;
  std::map<std::string, std::string> metadata;  // left out when empty
  int32_t chunk_size = 0;                       // left out when 0
};

/// The platform's answer to it.
struct UploadSession {
  std::string session_id;
  /// The platform's chunk size; 0 or below means the default.
  int32_t chunk_size = 0;
};

nlohmann::ordered_json EncodeUploadSessionRequest(const UploadSessionRequest& request);
/// A `chunk_size` outside the 32-bit range is an error, never a wrapped number.
util::Status DecodeUploadSession(const std::string& body, UploadSession& out);

/// Opens an upload session with a POST of the request to `path`; an answer without a session id
/// is an error. A failed call is wrapped with `what`.
util::Result<UploadSession> OpenUploadSession(const util::Context& ctx, const std::string& path,
                                              const UploadSessionRequest& request,
                                              std::string_view what);

/// How the chunks of one session go out.
struct ChunkPlan {
  /// The chunk path: "{}" for the escaped session id, then "{}" for the 0-based index.
  std::string chunk_format;
  /// The chunk size asked for by the session (0 or below: the default).
  int64_t chunk_size = 0;
  /// Called after each accepted chunk with the number of chunks sent so far and their total (0
  /// when the file is read to its end).
  std::function<void(int64_t sent, int64_t total)> on_chunk;
  /// Reads until the file ends and compares nothing with `size`, for a source whose length is
  /// known only once it is read (a pipe says 0).
  bool read_to_end = false;
};

/// Sends the reader's `size` bytes as chunks through the raw call, in file order, one at a time;
/// only 2xx accepts a chunk. The buffer is the smaller of the chunk size and `size`. Fails, naming
/// `path`, when the file turns out shorter or longer than `size`. With `plan.read_to_end` every
/// byte up to the end of the file goes out, the buffer growing past `size` as the bytes come, up
/// to the chunk size.
util::Status SendChunks(const util::Context& ctx, UploadReader& reader, const std::string& path,
                        const std::string& session_id, int64_t size, const ChunkPlan& plan);

/// The name a file is stored under: the path's last part ("/" and "\" both separate), with every
/// control character and each of / \ : * ? " < > | replaced by "_"; "", "." and ".." become "_".
std::string StoredFileName(std::string_view path);

/// The path's extension: from the last "." of its last part, dot included; empty without one.
std::string_view PathExtension(std::string_view path);

}  // namespace veldrin::instances
