#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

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

util::Result<AtomicFileWriter> AtomicFileWriter::Create(const std::string& path,
                                                        const AtomicWriteOptions& options) {
  const std::filesystem::path target(path);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  if (options.dir_mode != 0) {
    if (auto made = MakeDirs(dir.string(), options.dir_mode); !made) {
      return util::Fail(made.error());
    }
  }
  std::string tmp = (dir / (".tmp-" + TempNamePart())).string();
  UniqueFd fd(
      ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.file_mode));
  if (!fd) return util::Fail(util::ErrnoError("create " + tmp, errno));
  AtomicFileWriter writer(path, std::move(tmp), std::move(fd));
  // The umask may have narrowed the mode given to open; set it exactly.
  if (!options.umask_applies && ::fchmod(writer.fd_.Get(), options.file_mode) != 0) {
    return util::Fail(writer.Abandon("set mode of " + writer.tmp_, errno));
  }
  return writer;
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : path_(std::move(other.path_)),
      tmp_(std::exchange(other.tmp_, {})),
      fd_(std::move(other.fd_)) {}

AtomicFileWriter::~AtomicFileWriter() {
  fd_.Reset();
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

util::Error AtomicFileWriter::Abandon(const std::string& what, int err) {
  util::Error error = util::ErrnoError(what, err);
  fd_.Reset();
  ::unlink(tmp_.c_str());
  tmp_.clear();
  return error;
}

util::Status AtomicFileWriter::Write(std::string_view data) {
  if (!fd_) return util::Failf("write {}: the file is already closed", path_);
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd_.Get(), data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Fail(Abandon("write " + tmp_, errno));
    }
    written += static_cast<size_t>(n);
  }
  return {};
}

util::Status AtomicFileWriter::Commit() {
  if (!fd_) return util::Failf("commit {}: the file is already closed", path_);
  if (::fsync(fd_.Get()) != 0) return util::Fail(Abandon("sync " + tmp_, errno));
  // Closed by hand: the error of a failed close names the temporary file and the system's cause.
  if (::close(fd_.Release()) != 0) return util::Fail(Abandon("close " + tmp_, errno));
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    return util::Fail(Abandon("rename " + tmp_ + " to " + path_, errno));
  }
  tmp_.clear();
  return {};
}

util::Status WriteFileAtomic(const std::string& path, std::string_view data,
                             const AtomicWriteOptions& options) {
  VELDRIN_TRY_ASSIGN(AtomicFileWriter writer, AtomicFileWriter::Create(path, options));
  VELDRIN_TRY(writer.Write(data));
  return writer.Commit();
}

}  // namespace veldrin::platform
