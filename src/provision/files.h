#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "util/error.h"

namespace veldrin::provision {

/// Replaces the file at `path` in one step: the parent folders are made with `dir_mode`, the data
/// goes to a temporary file beside the target (created exclusively with `file_mode`), is
/// synced and renamed over the target. A mode of 0 stands for 0644 (file) and 0755 (folder). The
/// target is either untouched or wholly replaced, and no temporary file is left behind.
util::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t file_mode,
                             mode_t dir_mode);

/// The SHA-256 of the file's bytes as 64 lower-case hex digits, read in pieces.
util::Result<std::string> FileSHA256(const std::string& path);

}  // namespace veldrin::provision
