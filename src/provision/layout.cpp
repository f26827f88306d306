/*
 * Computes where things live below the base folder, as text without looking at the disk, except
 * that LogDir also creates its folder. The path functions start from BaseDir on each call and go
 * through JoinPath, which skips empty parts and cleans the result, so a changed VELDRIN_HOME shows
 * in the next call. Locks, update states and executable records sit inside a vendor folder and
 * vanish with it.
 */
#include "provision/layout.h"

#include "platform/env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/strings.h"

namespace veldrin::provision {
namespace {

constexpr std::string_view kBaseName = ".veldrin";
constexpr std::string_view kLogs = "logs";
constexpr std::string_view kVendor = "vendor";
constexpr std::string_view kState = "state";

constexpr std::string_view kClaudeFolder = "claude";
constexpr std::string_view kClaudeOlderFolder = "claude-code";
constexpr std::string_view kOpencodeFolder = "opencode";
constexpr std::string_view kStudioFolder = "studio";

constexpr std::string_view kLockName = "install.lock";
constexpr std::string_view kUpdateStateName = "update-check.json";
constexpr std::string_view kExecutableRecordName = "executable-path";

constexpr std::string_view kClaudeMarker = "claude-consent";
constexpr std::string_view kOpencodeMarker = "opencode-consent";

constexpr std::string_view kSharedParent = "share";
constexpr std::string_view kSharedName = "opencode";

}  // namespace

// Treats the elements as a stack: "a/./b//../c" pushes a and b, pops b at "..", pushes c and gives
// "a/c". Symbolic links are not consulted, so the result can name another place than the system
// would reach.
std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string> out;
  for (const std::string& part : util::Split(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." that was kept must not be popped by the next one: "../../a" stays as it is. In a
      // rooted path a surplus ".." is dropped, so "/../a" becomes "/a".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(part);
      }
      continue;
    }
    out.push_back(part);
  }
  std::string joined = util::Join(out, "/");
  if (rooted) return "/" + joined;
  return joined.empty() ? "." : joined;
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    // Skipping empty parts keeps an empty base from turning into a leading slash: {"", "vendor",
    // "claude"} gives the relative "vendor/claude", not a folder under the root.
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined.empty() ? "" : CleanPath(joined);
}

std::string BaseDir() {
  std::string override_dir = platform::GetEnv("VELDRIN_HOME");
  // Not cleaned here, but by the JoinPath of the callers: "/x/" is returned as it is, while LogDir
  // gives "/x/logs".
  if (!override_dir.empty()) return override_dir;
  auto home = platform::HomeDir();
  if (!home || home->empty()) return "";
  return JoinPath({*home, kBaseName});
}

std::string LogDir() {
  std::string dir = JoinPath({BaseDir(), kLogs});
  [[maybe_unused]] auto made = platform::MakeDirs(dir, 0700);
  return dir;
}

std::string ClaudeVendorDir() { return JoinPath({BaseDir(), kVendor, kClaudeFolder}); }
std::vector<std::string> VendorRootDir() {
  return {JoinPath({BaseDir(), kVendor, kClaudeOlderFolder})};
}
std::string ClaudeLockPath() { return JoinPath({ClaudeVendorDir(), kLockName}); }
std::string ClaudeUpdateStatePath() { return JoinPath({ClaudeVendorDir(), kUpdateStateName}); }
std::string ClaudeVendorFilePath() { return JoinPath({ClaudeVendorDir(), kExecutableRecordName}); }
std::string ClaudeStatePath() { return JoinPath({BaseDir(), kState, kClaudeMarker}); }

std::string OpencodeVendorDir() { return JoinPath({BaseDir(), kVendor, kOpencodeFolder}); }
std::string OpencodeLockPath() { return JoinPath({OpencodeVendorDir(), kLockName}); }
std::string OpencodeVendorFilePath() {
  return JoinPath({OpencodeVendorDir(), kExecutableRecordName});
}
std::string OpencodeStatePath() { return JoinPath({BaseDir(), kState, kOpencodeMarker}); }
std::string SharedVendorPath() { return JoinPath({BaseDir(), kSharedParent, kSharedName}); }

std::string ManagedPackageVendorDir() { return JoinPath({BaseDir(), kVendor, kStudioFolder}); }
std::string ManagedPackageLockPath() { return JoinPath({ManagedPackageVendorDir(), kLockName}); }
std::string ManagedPackageStatePath() {
  return JoinPath({ManagedPackageVendorDir(), kUpdateStateName});
}
std::string ManagedPackageVendorFilePath() {
  return JoinPath({ManagedPackageVendorDir(), kExecutableRecordName});
}

}  // namespace veldrin::provision
