#pragma once

#include <cstdint>

// The words of the instance's file service and of the `computer fs` commands, shared by the code
// and the tests' fakes.
namespace veldrin::remote::fs_names {

// Methods of the file service.
inline constexpr const char* kList = "fs/list";
inline constexpr const char* kStat = "fs/stat";
inline constexpr const char* kRead = "fs/read";
inline constexpr const char* kWrite = "fs/write";
inline constexpr const char* kRename = "fs/rename";
inline constexpr const char* kDelete = "fs/delete";
inline constexpr const char* kMove = "fs/move";
inline constexpr const char* kCopy = "fs/copy";
inline constexpr const char* kSearch = "fs/search";
inline constexpr const char* kMkdir = "fs/mkdir";

// Members of the requests.
inline constexpr const char* kPathKey = "path";
inline constexpr const char* kNewPathKey = "newPath";
inline constexpr const char* kRecursiveKey = "recursive";
inline constexpr const char* kEncodingKey = "encoding";
inline constexpr const char* kOffsetKey = "offset";
inline constexpr const char* kLimitKey = "limit";
inline constexpr const char* kContentKey = "content";
inline constexpr const char* kCreateParentsKey = "createParents";
inline constexpr const char* kAppendKey = "append";
inline constexpr const char* kPatternKey = "pattern";
inline constexpr const char* kMaxDepthKey = "maxDepth";
inline constexpr const char* kTypeKey = "type";
// The member of a write's success record besides the path.
inline constexpr const char* kSuccessKey = "success";

// The encodings the client names itself.
inline constexpr const char* kUtf8 = "utf-8";
inline constexpr const char* kBase64 = "base64";

// Chunked writes: the environment variable of the chunk size, its limits and default.
inline constexpr const char* kChunkSizeEnv = "VELDRIN_FS_CHUNK_SIZE";
inline constexpr int64_t kMinChunkSize = 1024;
inline constexpr int64_t kMaxChunkSize = 8388608;     // 8 MiB
inline constexpr int64_t kDefaultChunkSize = 524288;  // 512 KiB

// Read's default window.
inline constexpr int64_t kDefaultReadLimit = 1048576;  // 1 MiB
// Search's default depth.
inline constexpr int64_t kDefaultMaxDepth = 10;

}  // namespace veldrin::remote::fs_names
