#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace veldrin::platform {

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

util::Status UniqueFd::Close() {
  if (fd_ < 0) return {};
  const int fd = Release();
  if (::close(fd) != 0) return util::Fail(util::ErrnoError("close", errno));
  return {};
}

util::Result<UniqueFd> CreateExclusive(const std::string& path, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return util::Fail(util::ErrnoError("create " + path, errno));
  // open() narrows the mode by the umask; the callers ask for exact modes.
  ::fchmod(fd.Get(), mode);
  return fd;
}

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

util::Result<std::string> ReadWholeFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return util::Fail(util::ErrnoError("open " + path, errno));
  std::string out;
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(fd.Get(), buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Fail(util::ErrnoError("read " + path, errno));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

util::Status MakeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return util::Fail(util::ErrnoError("create folder " + path, ENOTDIR));
  }
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto st_parent = MakeDirs(path.substr(0, slash), mode); !st_parent) return st_parent;
  }
  if (::mkdir(path.c_str(), mode) == 0) {
    // The umask may have narrowed the mode; a folder made here gets exactly the asked one.
    if (::chmod(path.c_str(), mode) != 0) {
      return util::Fail(util::ErrnoError("set mode of " + path, errno));
    }
  } else if (errno != EEXIST) {
    return util::Fail(util::ErrnoError("create folder " + path, errno));
  }
  return {};
}

util::Result<FileInfo> StatPath(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return util::Fail(util::ErrnoError("stat " + path, errno));
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.mtime = SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  return info;
}

util::Status SetModTime(const std::string& path, SystemTime t) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  times[0].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return util::Fail(util::ErrnoError("set time of " + path, errno));
  }
  return {};
}

}  // namespace veldrin::platform
