#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veldrin::instances {

// The storage upload's paths, keys and constants, relative to the API base URL. FakePlatform's
// storage model serves the same texts.

/// POST opens an upload session.
inline constexpr const char* kUploadSessionPath = "/v1/storage/uploads";
/// POST sends one chunk: the escaped session id, then the 0-based chunk index.
inline constexpr const char* kUploadChunkPattern = "/v1/storage/uploads/{}/chunks/{}";
/// POST completes the session: the escaped session id.
inline constexpr const char* kUploadCompletePattern = "/v1/storage/uploads/{}/complete";
/// The remote path asked for, filled with the sanitised file name.
inline constexpr const char* kUploadRemotePathPattern = "attachments/{}";

/// The content type of every chunk.
inline constexpr const char* kChunkContentType = "application/octet-stream";
/// The type when nothing better is known: a drive file whose extension names no type, or a file
/// whose start could not be read (it was emptied after it was examined).
inline constexpr std::string_view kDefaultMimeType = "application/octet-stream";

// The upload-session request.
inline constexpr const char* kUploadKeyPath = "path";
inline constexpr const char* kUploadKeySize = "size";
inline constexpr const char* kUploadKeyMimeType = "mime_type";
inline constexpr const char* kUploadKeyMetadata = "metadata";
inline constexpr const char* kUploadKeyChunkSize = "chunk_size";
// The upload-session reply (with kUploadKeyChunkSize) and the completion reply.
inline constexpr const char* kUploadKeySessionId = "session_id";
inline constexpr const char* kUploadKeyStoragePath = "storage_path";
inline constexpr const char* kUploadKeyData = "data";

/// The chunk size when the platform names none (0 or below).
inline constexpr int64_t kDefaultChunkBytes = 524'288;
/// Files above this size (500 MiB) are uploaded with a warning.
inline constexpr int64_t kLargeFileBytes = 524'288'000;
/// Content sniffing looks at no more than this many bytes from the start of a file.
inline constexpr size_t kSniffBytes = 512;

}  // namespace veldrin::instances
