#pragma once

#include <string>

#include "util/error.h"

namespace veldrin::platform {

/// Reads the whole of a regular file whose content only its owner controls: it must be owned by
/// this process's user or by root and be writable by neither its group nor others. The checks are
/// made on the opened file itself, so a path swapped between the check and the read changes
/// nothing. A file that fails them is not read: kPermissionDenied, naming the path and the reason.
util::Result<std::string> ReadOwnerControlledFile(const std::string& path);

}  // namespace veldrin::platform
