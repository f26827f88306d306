#pragma once

#include <string>

namespace veldrin::installers {

/// Replaces the build's npm registry for the installs of the npm agent and the studio component
/// (a test seam; read from the real environment only).
inline constexpr const char* kNpmRegistryVar = "VELDRIN_NPM_REGISTRY";

/// The registry those installs use: VELDRIN_NPM_REGISTRY without trailing "/" when set, else the
/// build's registry.
std::string InstallRegistry();

/// The top-level string `version` of an installed package's description, "" when the file is
/// missing, unreadable or not JSON, or holds no string version.
std::string PackageVersionAt(const std::string& path);

}  // namespace veldrin::installers
