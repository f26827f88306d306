#pragma once

#include <cstddef>
#include <cstdint>

namespace veldrin::resources {

// The platform's drive and page paths, keys and messages, relative to the API base URL.
// FakePlatform's drive model serves the same texts.

// --- drive -------------------------------------------------------------------------------------

/// A folder listing: the converted folder path, the limit, then the offset.
inline constexpr const char* kDriveListFormat = "/v1/drive/list/{}?limit={}&offset={}";
/// POST creates a folder: the prefix and the converted path.
inline constexpr const char* kDriveFolderPrefix = "/v1/drive/folders/";
/// GET one entry: the prefix and the converted path.
inline constexpr const char* kDriveStatPrefix = "/v1/drive/stat/";
/// A search: the query-escaped text, then the limit.
inline constexpr const char* kDriveSearchFormat = "/v1/drive/search?q={}&limit={}";
/// POST copies to the prefix and the converted destination.
inline constexpr const char* kDriveCopyPrefix = "/v1/drive/copy/";

// The drive upload: session, chunks by index (the escaped session id, then the index),
// completion (the escaped session id).
inline constexpr const char* kDriveUploadPath = "/v1/drive/uploads";
inline constexpr const char* kDriveUploadChunkFormat = "/v1/drive/uploads/{}/chunks/{}";
inline constexpr const char* kDriveUploadCompleteFormat = "/v1/drive/uploads/{}/complete";

/// GET the entry and a presigned download URL: the prefix and the converted path.
inline constexpr const char* kDrivePresignPrefix = "/v1/drive/presign/";
// Keys of the presign reply that the download reads.
inline constexpr const char* kEntryKeyPath = "path";
inline constexpr const char* kEntryKeySize = "size";
inline constexpr const char* kEntryKeyIsDirectory = "is_directory";
inline constexpr const char* kEntryKeyMimeType = "mime_type";
inline constexpr const char* kEntryKeySource = "source";
inline constexpr const char* kEntryKeyMetadata = "metadata";
inline constexpr const char* kEntryKeyCreatedAt = "created_at";
inline constexpr const char* kEntryKeyModifiedAt = "modified_at";
inline constexpr const char* kEntryKeyPresignedUrl = "presigned_url";

/// The download's copy buffer.
inline constexpr size_t kDownloadBufferBytes = 32'768;

// Public files.
inline constexpr const char* kPublicListFormat = "/v1/drive/public?limit={}&offset={}";
inline constexpr const char* kPublishPrefix = "/v1/drive/publish/";
inline constexpr const char* kPublicFilePrefix = "/v1/drive/public/";
inline constexpr const char* kPublicPreviewTerm = "preview=true";
inline constexpr const char* kPublicDownloadTerm = "download=true";

// Shares.
inline constexpr const char* kShareListFormat = "/v1/drive/shares?limit={}&offset={}";
inline constexpr const char* kShareCreatePath = "/v1/drive/shares";
inline constexpr const char* kSharePrefix = "/v1/drive/shares/";
inline constexpr const char* kShareAccessPrefix = "/v1/drive/shared/";
inline constexpr const char* kShareAccessSuffix = "/access";
/// Put directly after the access suffix, followed by the query-escaped flag value.
inline constexpr const char* kShareAccessTerm = "?path=";
inline constexpr const char* kShareKeyPath = "path";
inline constexpr const char* kShareKeyExpires = "expires_in";
inline constexpr const char* kShareKeyName = "name";

// --- pages -------------------------------------------------------------------------------------

inline constexpr const char* kPageStatPath = "/v1/page-stats";
inline constexpr const char* kPageListPath = "/v1/pages";
inline constexpr const char* kPageCreatePath = "/v1/pages";
/// One page: the prefix and the escaped page identifier, then a suffix where there is one.
inline constexpr const char* kPagePrefix = "/v1/pages/";
inline constexpr const char* kPagePublishSuffix = "/publish";
inline constexpr const char* kPageNameSuffix = "/name";
inline constexpr const char* kPageVersionsSuffix = "/versions";
/// Between the page identifier and the escaped version.
inline constexpr const char* kPageVersionMiddle = "/versions/";
inline constexpr const char* kPageCustomSuffix = "/custom";
inline constexpr const char* kPageCodeSuffix = "/code";

inline constexpr const char* kPageKeyName = "name";
inline constexpr const char* kPageKeyKind = "type";
inline constexpr const char* kPageKeyAgent = "agent";
inline constexpr const char* kPageKeySwitch = "spa";
inline constexpr const char* kPageKeyVersion = "version";
inline constexpr const char* kPageKeyCustom = "custom";
inline constexpr const char* kPageKeyCode = "code";
/// The kind flag's default.
inline constexpr const char* kDefaultPageKind = "static";

}  // namespace veldrin::resources
