/*
 * Wraps the file and folder calls of POSIX so that failures come back as util errors naming the
 * operation and, where one is known, the path. Descriptors opened here travel in UniqueFd, which
 * has one owner at a time and closes on replacement. The stat functions share FromStat and differ
 * in how they treat a symbolic link; the whole-file readers share ReadToEnd and differ in what
 * they check first. Reads and writes that a signal interrupts are repeated, so callers do not see
 * EINTR from them.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>

namespace veldrin::platform {
namespace {

FileInfo FromStat(const struct stat& st) {
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.is_symlink = S_ISLNK(st.st_mode);
  info.is_char_device = S_ISCHR(st.st_mode);
  info.is_fifo = S_ISFIFO(st.st_mode);
  info.mtime = SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  // Drops the file type bits and keeps permissions with setuid, setgid and sticky: 0100644 becomes
  // 0644.
  info.mode = st.st_mode & 07777;
  info.size = static_cast<int64_t>(st.st_size);
  return info;
}

// Reads the descriptor to its end; a failure is reported as reading `path`.
util::Result<std::string> ReadToEnd(int fd, const std::string& path) {
  std::string out;
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    // An error part way through discards what was read so far; the caller gets the whole content
    // or none.
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Fail(util::ErrnoError("read " + path, errno));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

// The descriptor held before is closed, and `other` is left at -1, so that two objects do not
// close the same number.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Unlike Reset, this reports what close() says, which for written files can be a late write error.
// The number is given up before the call, because Linux frees it even when close() fails, and a
// second close could hit a descriptor opened since. Closing an empty object succeeds.
util::Status UniqueFd::Close() {
  if (fd_ < 0) return {};
  const int fd = Release();
  if (::close(fd) != 0) return util::Fail(util::ErrnoError("close", errno));
  return {};
}

// O_EXCL makes this fail when anything is already at the path, even a dangling symbolic link, so a
// returned descriptor refers to a file made by this very call.
util::Result<UniqueFd> CreateExclusive(const std::string& path, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return util::Fail(util::ErrnoError("create " + path, errno));
  // open() narrows the mode by the umask; the callers ask for exact modes.
  ::fchmod(fd.Get(), mode);
  return fd;
}

util::Status SetCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) {
    return util::Fail(util::ErrnoError("mark the descriptor close-on-exec", errno));
  }
  return {};
}

// write() may take less than it was given: if 4 of 10 bytes go out, the next turn starts at offset
// 4 with 6 left. After a failure part of the data may already be written. Empty data succeeds
// without a call.
util::Status WriteAll(int fd, std::string_view data) {
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Fail(util::ErrnoError("write", errno));
    }
    written += static_cast<size_t>(n);
  }
  return {};
}

// Makes one successful read, which may return fewer bytes than `size`; 0 for a nonzero size means
// the end of the input.
util::Result<size_t> ReadSome(int fd, char* buf, size_t size) {
  while (true) {
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return util::Fail(util::ErrnoError("read", errno));
  }
}

// Follows symbolic links and checks neither owner nor mode; ReadPrivateFile is the strict
// counterpart.
util::Result<std::string> ReadWholeFile(const std::string& path) {
  VELDRIN_TRY_ASSIGN(UniqueFd fd, OpenForReading(path));
  return ReadToEnd(fd.Get(), path);
}

util::Result<UniqueFd> OpenForReading(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return util::Fail(util::ErrnoError("open " + path, errno));
  return fd;
}

util::Status SeekToStart(int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return util::Fail(util::ErrnoError("seek", errno));
  return {};
}

util::Result<std::string> ReadPrivateFile(const std::string& path, std::string_view role) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return util::Fail(util::ErrnoError("read " + path, errno));
  if (S_ISLNK(st.st_mode)) {
    return util::FailKind(util::ErrorKind::kPermissionDenied,
                          "read {}: refusing a symbolic link in place of a {}", path, role);
  }
  // No-follow again at the open: the entry may have been swapped for a link since the check.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return util::Fail(util::ErrnoError("read " + path, errno));
  // From here on the facts come from the open descriptor, replacing those of the lstat above, so
  // they describe the file that will be read.
  if (::fstat(file.Get(), &st) != 0) return util::Fail(util::ErrnoError("read " + path, errno));
  if (!S_ISREG(st.st_mode)) {
    return util::FailKind(util::ErrorKind::kPermissionDenied, "read {}: not a regular file", path);
  }
  if (st.st_uid != ::geteuid()) {
    return util::FailKind(util::ErrorKind::kPermissionDenied,
                          "read {}: the file belongs to another user", path);
  }
  // Any permission for group or others refuses the file: 0640 & 0077 leaves 0040. The owner's bits
  // are not looked at, so 0400 passes as well as 0600.
  if ((st.st_mode & 0077) != 0) {
    return util::FailKind(util::ErrorKind::kPermissionDenied,
                          "read {}: others may access the file (mode {:04o}); it must be 0600",
                          path, st.st_mode & 07777);
  }
  return ReadToEnd(file.Get(), path);
}

util::Status MakeDir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) {
    return util::Fail(util::ErrnoError("create folder " + path, errno));
  }
  // The umask may have narrowed the mode; a folder made here gets exactly the asked one.
  if (::chmod(path.c_str(), mode) != 0) {
    return util::Fail(util::ErrnoError("set mode of " + path, errno));
  }
  return {};
}

// Works from the far end: an existing folder ends the climb, otherwise the parent is made first.
// For "/a/b" with neither present, the call for "/a" finds its only slash at 0, makes "/a" without
// climbing further, and then "/a/b" is made. Folders that already exist keep their mode.
util::Status MakeDirs(const std::string& path, mode_t mode, FolderLinks links) {
  if (path.empty()) return {};
  // With kRefuse the path itself is examined, so a link to a folder does not count as a folder and
  // is refused below. A stat that fails for whatever reason falls through to the creation, whose
  // own error is then reported.
  auto existing = links == FolderLinks::kFollow ? StatFollowingLinks(path) : StatPath(path);
  if (existing) {
    if (existing->is_dir) return {};
    if (links == FolderLinks::kRefuse) {
      return util::FailKind(util::ErrorKind::kAlreadyExists, "create folder {}: not a folder",
                            path);
    }
    return util::Fail(util::ErrnoError("create folder " + path, ENOTDIR));
  }
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto st_parent = MakeDirs(path.substr(0, slash), mode, links); !st_parent) return st_parent;
  }
  // Another process may have made it meanwhile; that is as good.
  if (auto made = MakeDir(path, mode); !made && !made.error().Is(util::ErrorKind::kAlreadyExists)) {
    return made;
  }
  return {};
}

// Removes a symbolic link itself, not its target.
util::Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return util::Fail(util::ErrnoError("remove " + path, errno));
  return {};
}

// Links inside the tree are removed without being followed, and a path that does not exist counts
// as success.
util::Status RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return util::Fail(util::CodeError("remove " + path, ec));
  return {};
}

util::Status RemoveEmptyDir(const std::string& path) {
  // A folder that is already gone is the wanted outcome, so ENOENT is success.
  if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return {};
  // POSIX lets rmdir report a folder with entries by either of these codes.
  if (errno == ENOTEMPTY || errno == EEXIST) {
    return util::FailKind(util::ErrorKind::kAlreadyExists, "remove {}: the folder is not empty",
                          path);
  }
  return util::Fail(util::ErrnoError("remove " + path, errno));
}

util::Status SetMode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) {
    return util::Fail(util::ErrnoError("set mode of " + path, errno));
  }
  return {};
}

// An existing file at `to` is replaced in one step, so readers see the old or the new one. Moving
// between file systems fails, since rename() does not copy.
util::Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return util::Fail(util::ErrnoError("rename " + from + " to " + to, errno));
  }
  return {};
}

util::Result<std::vector<std::string>> ListDir(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
  if (!dir) return util::Fail(util::ErrnoError("read folder " + path, errno));
  std::vector<std::string> names;
  while (true) {
    // readdir() returns null both at the end and on failure; only an errno cleared beforehand
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return util::Fail(util::ErrnoError("read folder " + path, errno));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // readdir() gives no particular order; sorting by bytes makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Describes a symbolic link itself, whereas StatFollowingLinks describes its target and so fails
// on a dangling link.
util::Result<FileInfo> StatPath(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return util::Fail(util::ErrnoError("stat " + path, errno));
  return FromStat(st);
}

util::Result<FileInfo> StatFollowingLinks(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return util::Fail(util::ErrnoError("stat " + path, errno));
  return FromStat(st);
}

util::Result<FileInfo> StatDescriptor(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return util::Fail(util::ErrnoError("stat", errno));
  return FromStat(st);
}

util::Status SetModTime(const std::string& path, SystemTime t) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2];
  // utimensat() wants whole seconds and the rest apart: 1.5 s after the epoch is 1'500'000'000 ns,
  // giving tv_sec 1 and tv_nsec 500'000'000.
  times[0].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  times[0].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  // Entry 0 is the access time and entry 1 the modification time; both are set to `t`.
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return util::Fail(util::ErrnoError("set time of " + path, errno));
  }
  return {};
}

}  // namespace veldrin::platform
