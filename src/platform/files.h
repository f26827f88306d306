#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "util/error.h"

namespace veldrin::platform {

/// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  /// Gives up ownership and returns the descriptor.
  int Release();
  /// Closes the descriptor now (ignoring a failure) and owns `fd` instead.
  void Reset(int fd = -1);
  /// Closes the descriptor and reports a failure of the close.
  util::Status Close();

 private:
  int fd_ = -1;
};

/// Creates a new file write-only with `mode` (exactly, whatever the umask), never through an
/// existing file or symbolic link. An existing path fails with kAlreadyExists.
util::Result<UniqueFd> CreateExclusive(const std::string& path, mode_t mode);

/// Writes all of `data`, retrying short writes and interruptions.
util::Status WriteAll(int fd, std::string_view data);

/// The whole content of a file.
util::Result<std::string> ReadWholeFile(const std::string& path);

/// Creates the folder and every missing ancestor; those made here get exactly `mode`. An
/// existing folder is no error; an existing file of that name is.
util::Status MakeDirs(const std::string& path, mode_t mode);

struct FileInfo {
  bool is_dir = false;
  SystemTime mtime;
  uint64_t device = 0;
  uint64_t inode = 0;
};

/// Information on the entry itself (a symbolic link is not followed).
util::Result<FileInfo> StatPath(const std::string& path);

/// Sets the entry's access and modification times.
util::Status SetModTime(const std::string& path, SystemTime t);

}  // namespace veldrin::platform
