#pragma once

#include <string>

#include "util/error.h"

namespace veldrin::provision {

/// The SHA-256 of the file's bytes as 64 lower-case hex digits, read in pieces.
util::Result<std::string> FileSHA256(const std::string& path);

}  // namespace veldrin::provision
