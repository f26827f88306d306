#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "util/error.h"

namespace veldrin::platform {

struct AtomicWriteOptions {
  mode_t file_mode = 0644;
  /// Mode of the folders created for the file; none are created when zero.
  mode_t dir_mode = 0755;
};

/// Replaces the file at `path` with `data` so that readers see the old or the new content, never a
/// part. The data goes to a temporary file beside the target, named ".tmp-" + "<pid>-<12 hex>",
/// created exclusively (never through an existing file or link), synced, closed and renamed over
/// the target; the temporary file is removed on any failure.
util::Status WriteFileAtomic(const std::string& path, std::string_view data,
                             const AtomicWriteOptions& options = {});

/// The temporary name part "<pid>-<12 lower-case hex digits>" with fresh random digits.
std::string TempNamePart();

/// `n` bytes from the system's cryptographic random source.
util::Result<std::string> RandomBytes(size_t n);

}  // namespace veldrin::platform
