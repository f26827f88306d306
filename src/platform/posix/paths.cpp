/*
 * Finds the folders and paths the program depends on, asking the environment first where a
 * variable exists and the system otherwise. UserCacheDir goes through XdgDir, which falls back on
 * HomeDir.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <vector>

#include "platform/env.h"

namespace veldrin::platform {

util::Result<std::string> HomeDir() {
  std::string home = GetEnv("HOME");
  if (!home.empty()) return home;
  // Used when HOME is empty. The record lies in static storage that a later call may overwrite, so
  // the folder is copied out.
  const struct passwd* pw = ::getpwuid(::getuid());
  if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] != '\0')
    return std::string(pw->pw_dir);
  return util::FailKind(util::ErrorKind::kNotFound, "home folder is not known ($HOME is not set)");
}

namespace {

// With HOME at /home/u, XDG_CACHE_HOME=/c gives "/c", while an empty value or "c" gives
// "/home/u/.cache".
util::Result<std::string> XdgDir(const char* variable, const char* fallback) {
  std::string dir = GetEnv(variable);
  // A relative value is ignored, as the base-directory rules ask.
  if (!dir.empty() && dir.front() == '/') return dir;
  auto home = HomeDir();
  if (!home) return util::Wrap(home.error(), std::string("find ") + fallback);
  return *home + "/" + fallback;
}

}  // namespace

util::Result<std::string> UserCacheDir() { return XdgDir("XDG_CACHE_HOME", ".cache"); }

std::string TempDir() {
  std::string dir = GetEnv("TMPDIR");
  return dir.empty() ? "/tmp" : dir;
}

util::Result<std::string> ExecutablePath() {
  std::vector<char> buf(PATH_MAX);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n < 0) return util::Fail(util::ErrnoError("read executable path", errno));
  // readlink() adds no terminating zero, so the returned length marks the end.
  return std::string(buf.data(), static_cast<size_t>(n));
}

util::Result<std::string> WorkingDir() {
  std::vector<char> buf(PATH_MAX);
  if (::getcwd(buf.data(), buf.size()) == nullptr) {
    return util::Fail(util::ErrnoError("get working folder", errno));
  }
  return std::string(buf.data());
}

// Resolves links, "." and ".."; the whole path must exist, or this fails.
util::Result<std::string> CanonicalPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec) return util::Fail(util::CodeError("resolve " + path, ec));
  return resolved.string();
}

}  // namespace veldrin::platform
