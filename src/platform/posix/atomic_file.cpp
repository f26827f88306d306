#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/files.h"
#include "util/strings.h"

namespace veldrin::platform {

util::Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return util::Fail(util::ErrnoError("read random bytes", errno));
    }
    got += static_cast<size_t>(r);
  }
  return out;
}

std::string TempNamePart() {
  auto bytes = RandomBytes(6);
  // getrandom does not fail on a running Linux system; the pid still keeps names apart.
  const std::string raw = bytes ? *bytes : std::string("\0\1\2\3\4\5", 6);
  return std::to_string(::getpid()) + "-" + util::HexEncode(raw);
}

util::Status WriteFileAtomic(const std::string& path, std::string_view data,
                             const AtomicWriteOptions& options) {
  const std::filesystem::path target(path);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  if (options.dir_mode != 0) {
    if (auto made = MakeDirs(dir.string(), options.dir_mode); !made) return made;
  }
  const std::string tmp = (dir / (".tmp-" + TempNamePart())).string();
  const int fd =
      ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.file_mode);
  if (fd < 0) return util::Fail(util::ErrnoError("create " + tmp, errno));
  auto fail = [&](const std::string& what, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return util::Fail(util::ErrnoError(what + " " + tmp, err));
  };
  // The umask may have narrowed the mode given to open; set it exactly.
  if (::fchmod(fd, options.file_mode) != 0) return fail("set mode of", errno);
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("sync", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return util::Fail(util::ErrnoError("close " + tmp, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return util::Fail(util::ErrnoError("rename " + tmp + " to " + path, err));
  }
  return {};
}

}  // namespace veldrin::platform
