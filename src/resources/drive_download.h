#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "cli/command.h"
#include "resources/rest_call.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::resources {

/// `drive download <drive-path> [destination]`.
std::unique_ptr<cli::Command> NewDriveDownloadCommand();

/// The file name a download of the drive path is written under: the last part of the path as
/// typed, trailing "/" dropped; "." for an empty path, "/" for slashes only.
std::string DownloadFileName(const std::string& drive_path);

/// "1023 B", "1.0 KB", "1.5 MB", "1.0 GB": binary units, one decimal.
std::string FormatSize(int64_t bytes);

struct DownloadOptions {
  /// Progress lines on `err` (when the expected size is known).
  bool show_progress = false;
};

/// Downloads the drive file to `dest` (empty: its own name in the current folder; an existing
/// folder: its own name in there), fetching one fresh URL when the first is refused with 403.
util::Status RunDriveDownload(const util::Context& ctx, const ResourceIo& io,
                              const std::string& drive_path, const std::string& dest,
                              const DownloadOptions& options = {});

}  // namespace veldrin::resources
