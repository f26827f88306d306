#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace veldrin::installers {

/// Replaces the build's npm registry for the installs of the npm agent and the studio component
/// (a test seam; read from the real environment only).
inline constexpr const char* kNpmRegistryVar = "VELDRIN_NPM_REGISTRY";

/// The registry those installs use: VELDRIN_NPM_REGISTRY without trailing "/" when set, else the
/// build's registry.
std::string InstallRegistry();

/// A replaceable text hook (the catalogue's values), set at start-up and read from any thread.
class TextHookSlot {
 public:
  void Set(std::function<std::string()> hook);
  /// The hook's value; "" when none is set.
  std::string Call() const;

 private:
  mutable std::mutex mu_;
  std::function<std::string()> hook_;
};

/// The top-level string `version` of an installed package's description, "" when the file is
/// missing, unreadable or not JSON, or holds no string version.
std::string PackageVersionAt(const std::string& path);

}  // namespace veldrin::installers
