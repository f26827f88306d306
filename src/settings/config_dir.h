#pragma once

#include <string>

namespace veldrin::settings {

/// The configuration folder: VELDRIN_CONFIG_DIR when set, else the user's configuration folder
/// joined with "veldrin". Without a known home folder, the relative ".config/veldrin".
std::string ConfigDir();

}  // namespace veldrin::settings
