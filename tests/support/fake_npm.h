#pragma once

#include <string>

#include "support/temp_dir.h"

namespace veldrin::testing {

/// An executable stand-in for npm in the folder: each run appends its arguments (one line) to
/// `record`, then runs `body` with PREFIX set to the folder of its --prefix option and SPEC to its
/// last argument. Returns its path, for VELDRIN_NPM.
std::string WriteFakeNpm(const TempDir& dir, const std::string& record, const std::string& body);

}  // namespace veldrin::testing
