#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "provision/install_lock.h"
#include "provision/installer.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::installers {

/// A path, trimmed: the executable to start instead of any installed copy.
inline constexpr const char* kClaudeBinVar = "VELDRIN_CLAUDE_BIN";
/// Exactly "1": a copy found on the PATH is not used; the vendor cache is installed instead.
inline constexpr const char* kClaudeForceVendorVar = "VELDRIN_CLAUDE_FORCE_VENDOR";
/// Replaces the catalogue's registry base (trailing "/" removed).
inline constexpr const char* kClaudeRegistryVar = "VELDRIN_CLAUDE_REGISTRY";
/// Exactly "1": no background update check.
inline constexpr const char* kClaudeNoUpdateCheckVar = "VELDRIN_CLAUDE_NO_UPDATE_CHECK";
/// Exactly "1": no newer-version notice (the check still records its result).
inline constexpr const char* kClaudeQuietUpdateVar = "VELDRIN_CLAUDE_QUIET_UPDATE";

inline constexpr const char* kClaudeName = "claude";
inline constexpr const char* kClaudeDisplayName = "Claude Code";

/// The catalogue's package name and registry base of the agent; empty until the catalogue sets
/// them at start-up.
using TextHook = std::function<std::string()>;
void SetClaudePackageHook(TextHook hook);
void SetClaudeRegistryHook(TextHook hook);
std::string ClaudePackage();

/// Where ResolveClaudeExecutable found the executable.
inline constexpr const char* kSourceEnv = "env";
inline constexpr const char* kSourceVendorCache = "vendor-cache";
inline constexpr const char* kSourceVendor = "vendor";
inline constexpr const char* kSourcePath = "path";

struct ResolvedExecutable {
  std::string path;
  std::string source;  // one of the sources above, empty when nothing was found
};

/// The platform folder of the agent's executable package ("claude-linux-x64" here).
std::string ClaudePlatformFolder();
/// The vendor executable's path; the disk is not consulted.
std::string ClaudeVendorBinaryPath();
/// The installed package's `version`, "" when it is missing or does not decode.
std::string ClaudeInstalledVersion();
/// The registry base: VELDRIN_CLAUDE_REGISTRY without trailing "/", else the catalogue's.
std::string ClaudeReleaseBaseURL();

/// The override, the vendor pointer, the vendor executable, then FindTool, in that order. Fails
/// only for an override that names nothing or a folder.
util::Result<ResolvedExecutable> ResolveClaudeExecutable();

/// Runs the step while holding the agent's install lock (180 s, polled every 200 ms; one wait
/// notice on a terminal); the lock goes however the step ends.
util::Status RunClaudeStepLocked(const util::Context& ctx, const std::string& label,
                                 const std::function<util::Status()>& step,
                                 const provision::LockWaitOptions& options = {});

/// The executable to start, installing the latest version into the vendor cache when nothing
/// usable is there (after the questions a PATH copy and the install need).
util::Result<std::string> ClaudeInstall(const util::Context& ctx);

/// Installs one version ("@latest", "2.0.1", or empty for the bare package) into the vendor
/// cache with npm, without scripts, and swaps it in. No package or registry fails first.
util::Status ClaudeInstallToVendorCache(const util::Context& ctx, const std::string& version);

/// Checks the executable about to start against the manifest's SHA-256 for the installed
/// version (`corClaudeCode.versions.<v>.bin_sha256`, compared exactly). A manifest that is given
/// but does not decode is an error naming `manifest_name`; none given or no entry for the version
/// lets the start go on, with a debug line saying why the executable was not verified.
util::Status VerifyClaudeBinary(std::string_view manifest, std::string_view manifest_name);

/// Removes the legacy vendor folders once, then records that in the "done" marker under
/// base/state. An entry that is no folder or cannot be removed leaves the marker unwritten.
void CleanLegacyVendorDirs(const std::string& base, const std::vector<std::string>& legacy);
/// The marker CleanLegacyVendorDirs writes.
std::string LegacyCleanupMarkerPath();

/// The latest version the registry publishes: <base>/<package>/latest.
util::Result<std::string> FetchLatestClaudeVersion(const util::Context& ctx);
/// One background check of the agent's updates (its state in the vendor folder).
void CheckForClaudeUpdate(const std::string& installed);
/// Starts CheckForClaudeUpdate in the background when it is due and not disabled.
void StartClaudeUpdateCheck();

/// The installer registered as "claude".
class ClaudeInstaller final : public provision::AgentInstaller {
 public:
  util::Result<std::string> EnsureInstalled(const util::Context& ctx) override;
  util::Status ForceInstall(const util::Context& ctx) override;
  std::string Name() const override { return kClaudeName; }
  util::Status Reset(const util::Context& ctx) override;
  std::string UpgradeMessage() const override { return ""; }
};

}  // namespace veldrin::installers
