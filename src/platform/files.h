#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

/// Marks a descriptor opened elsewhere (by a library) close-on-exec, so no started program
/// inherits it.
util::Status SetCloseOnExec(int fd);

/// Writes all of `data`, retrying short writes and interruptions.
util::Status WriteAll(int fd, std::string_view data);

/// Reads what is there, at most `size` bytes, retrying interruptions; 0 at the end of the input.
/// A failure reads "read: <the system's text>".
util::Result<size_t> ReadSome(int fd, char* buf, size_t size);

/// The whole content of a file.
util::Result<std::string> ReadWholeFile(const std::string& path);

/// Opens a file for reading. A failure reads "open <path>: <the system's text>".
util::Result<UniqueFd> OpenForReading(const std::string& path);
/// Moves the descriptor's read position back to the start of the file.
util::Status SeekToStart(int fd);

/// The whole content of a file that only its owner may use. It is refused (kPermissionDenied)
/// unless it is a regular file of this user that nobody else may read or write; a symbolic link
/// is never followed, and `role` names the file in the refusal of one ("token file").
util::Result<std::string> ReadPrivateFile(const std::string& path,
                                          std::string_view role = "private file");

/// Creates one folder with exactly `mode`, whatever the umask. An existing entry of that name
/// fails with kAlreadyExists, a missing parent folder with kNotFound.
util::Status MakeDir(const std::string& path, mode_t mode);

/// What MakeDirs does with a symbolic link where a folder should be.
enum class FolderLinks {
  kFollow,  // a link to a folder counts as the folder
  kRefuse,  // a link is not a folder: it fails like a file of that name
};

/// Creates the folder and every missing ancestor with MakeDir, so those made here get exactly
/// `mode`. An existing folder is no error; an existing file of that name is.
util::Status MakeDirs(const std::string& path, mode_t mode,
                      FolderLinks links = FolderLinks::kFollow);

/// Removes a file, or a symbolic link itself (never what it points at). A missing file fails with
/// kNotFound.
util::Status RemoveFile(const std::string& path);

/// Removes the entry and, for a folder, everything below it. Symbolic links are removed, never
/// followed. A missing path is no error.
util::Status RemoveTree(const std::string& path);

/// Removes a folder only when it is empty. A missing folder is no error; one with entries fails
/// with kAlreadyExists.
util::Status RemoveEmptyDir(const std::string& path);

/// Sets the permission bits of what the path leads to.
util::Status SetMode(const std::string& path, mode_t mode);

/// Gives `from` the name `to` in one step, replacing a file (or an empty folder) of that name.
/// Both must be on one file system.
util::Status Rename(const std::string& from, const std::string& to);

/// The names of the folder's entries, sorted, without "." and "..".
util::Result<std::vector<std::string>> ListDir(const std::string& path);

struct FileInfo {
  bool is_dir = false;
  bool is_regular = false;
  bool is_symlink = false;
  bool is_char_device = false;
  bool is_fifo = false;
  SystemTime mtime;
  uint64_t device = 0;
  uint64_t inode = 0;
  /// The permission bits (07777).
  uint32_t mode = 0;
  /// The length in bytes (of a regular file; other kinds say what the system says).
  int64_t size = 0;
};

/// Information on the entry itself (a symbolic link is not followed).
util::Result<FileInfo> StatPath(const std::string& path);
/// Information on what the path leads to, through any symbolic links.
util::Result<FileInfo> StatFollowingLinks(const std::string& path);
/// Information on what an open descriptor refers to (standard input redirected from a file, a
/// pipe or a terminal).
util::Result<FileInfo> StatDescriptor(int fd);

/// Sets the entry's access and modification times.
util::Status SetModTime(const std::string& path, SystemTime t);

}  // namespace veldrin::platform
