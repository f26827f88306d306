#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "util/error.h"

namespace veldrin::platform {

struct AtomicWriteOptions {
  /// The file's mode, exactly, whatever the umask (unless `umask_applies`).
  mode_t file_mode = 0644;
  /// Mode of the folders created for the file; none are created when zero.
  mode_t dir_mode = 0755;
  /// The umask narrows `file_mode`, as for a file the user makes with the program.
  bool umask_applies = false;
};

/// Replaces the file at `path` with `data` so that readers see the old or the new content, never a
/// part. The data goes to a temporary file beside the target, named ".tmp-" + "<pid>-<12 hex>",
/// created exclusively (never through an existing file or link), synced, closed and renamed over
/// the target; the temporary file is removed on any failure.
util::Status WriteFileAtomic(const std::string& path, std::string_view data,
                             const AtomicWriteOptions& options = {});

/// A file written in pieces that appears under its name only once complete. The bytes go to a
/// temporary file beside the target, named and created as WriteFileAtomic does; Commit syncs it
/// and renames it over the target. Until then the target is untouched, and a writer dropped
/// without a successful Commit removes its temporary file.
class AtomicFileWriter {
 public:
  /// Creates the folders (with `options.dir_mode`) and the temporary file.
  static util::Result<AtomicFileWriter> Create(const std::string& path,
                                               const AtomicWriteOptions& options = {});
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  util::Status Write(std::string_view data);
  /// Syncs, closes and renames the temporary file over the target; once only.
  util::Status Commit();
  const std::string& TempPath() const { return tmp_; }

 private:
  AtomicFileWriter(std::string path, std::string tmp, UniqueFd fd)
      : path_(std::move(path)), tmp_(std::move(tmp)), fd_(std::move(fd)) {}
  /// Closes and removes the temporary file; the error reads "<what>: <the system's text>".
  util::Error Abandon(const std::string& what, int err);

  std::string path_;
  std::string tmp_;
  UniqueFd fd_;
};

/// The temporary name part "<pid>-<12 lower-case hex digits>" with fresh random digits.
std::string TempNamePart();

/// `n` bytes from the system's cryptographic random source.
util::Result<std::string> RandomBytes(size_t n);

}  // namespace veldrin::platform
