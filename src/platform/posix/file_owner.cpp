/*
 * Reads a whole file into a string, provided it is a regular file that belongs to root or to the
 * effective user and that its group and others may not write. The file is opened first and the
 * checks run on the open descriptor, so checks and read concern the same file even if the path is
 * replaced meanwhile.
 */
#include "platform/file_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace veldrin::platform {

util::Result<std::string> ReadOwnerControlledFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before the checks could refuse it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return util::Fail(util::ErrnoError("open " + path, errno));
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return util::Fail(util::ErrnoError("stat " + path, errno));
  if (!S_ISREG(st.st_mode)) {
    return util::FailKind(util::ErrorKind::kPermissionDenied, "{} is not a regular file", path);
  }
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    return util::FailKind(util::ErrorKind::kPermissionDenied,
                          "{} is owned by user {}, neither this user nor root", path, st.st_uid);
  }
  // Only write permission counts here: 0644 passes, since 0644 & 0022 is 0, while 0664 leaves 0020
  // and is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return util::FailKind(util::ErrorKind::kPermissionDenied,
                          "{} is writable by its group or others (mode {:04o})", path,
                          st.st_mode & 07777);
  }
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buf, sizeof(buf));
    if (n == 0) return out;
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (errno != EINTR) {
      return util::Fail(util::ErrnoError("read " + path, errno));
    }
  }
}

}  // namespace veldrin::platform
