#include "client/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/files.h"

namespace veldrin::client {
namespace {

// Creates each missing folder of the path with exactly 0700; folders that exist keep their mode.
util::Status MakeOwnerOnlyDirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return util::FailKind(util::ErrorKind::kAlreadyExists, "create folder {}: not a folder",
                          dir.string());
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto r = MakeOwnerOnlyDirs(dir.parent_path()); !r) return r;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return util::Fail(util::ErrnoError("create folder " + dir.string(), errno));
  }
  // The umask may have narrowed the mode; it must not have widened it either way.
  if (::chmod(dir.c_str(), 0700) != 0) {
    return util::Fail(util::ErrnoError("set mode of folder " + dir.string(), errno));
  }
  return {};
}

}  // namespace

util::Result<std::string> ReadTokenFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return util::Fail(util::ErrnoError("read " + path, errno));
  if (S_ISLNK(st.st_mode)) {
    return util::FailKind(util::ErrorKind::kPermissionDenied,
                          "read {}: refusing a symbolic link in place of a token file", path);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return util::Fail(util::ErrnoError("read " + path, errno));
  platform::UniqueFd file(fd);
  if (::fstat(file.Get(), &st) != 0) return util::Fail(util::ErrnoError("read " + path, errno));
  if (!S_ISREG(st.st_mode)) {
    return util::FailKind(util::ErrorKind::kPermissionDenied, "read {}: not a regular file", path);
  }
  if (st.st_uid != ::geteuid()) {
    return util::FailKind(util::ErrorKind::kPermissionDenied,
                          "read {}: the file belongs to another user", path);
  }
  if ((st.st_mode & 0077) != 0) {
    return util::FailKind(util::ErrorKind::kPermissionDenied,
                          "read {}: others may access the file (mode {:04o}); it must be 0600",
                          path, st.st_mode & 07777);
  }
  std::string data;
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(file.Get(), buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Fail(util::ErrnoError("read " + path, errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

util::Status WriteTokenFile(const std::string& path, std::string_view data) {
  const std::filesystem::path target(path);
  if (auto st = MakeOwnerOnlyDirs(target.parent_path()); !st) return st;
  platform::AtomicWriteOptions options;
  options.file_mode = 0600;
  options.dir_mode = 0;
  return platform::WriteFileAtomic(path, data, options);
}

}  // namespace veldrin::client
