#pragma once

#include <string>

namespace veldrin::settings {

/// The configuration folder: VELDRIN_CONFIG_DIR when set, else the home folder joined with
/// ".config", and then joined with "veldrin", cleaned ("a//b/../c" becomes "a/c"). Without a known
/// home folder, the relative ".config/veldrin".
std::string ConfigDir();

}  // namespace veldrin::settings
