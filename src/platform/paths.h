#pragma once

#include <string>

#include "util/error.h"

namespace veldrin::platform {

/// The user's home folder ($HOME, else the password database).
util::Result<std::string> HomeDir();
/// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache).
util::Result<std::string> UserCacheDir();
/// The temporary folder ($TMPDIR, else /tmp).
std::string TempDir();
/// The running program's path as the system reports it.
util::Result<std::string> ExecutablePath();
/// The current working folder.
util::Result<std::string> WorkingDir();
/// The absolute form of an existing path, with every symbolic link, "." and ".." resolved.
util::Result<std::string> CanonicalPath(const std::string& path);

}  // namespace veldrin::platform
