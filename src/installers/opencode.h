#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "provision/installer.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::installers {

/// An executable to use as it is, without installing anything (checked to be executable).
inline constexpr const char* kOpencodeBinVar = "VELDRIN_OPENCODE_BIN";
/// Exactly "1": executables outside the vendor folder are not considered.
inline constexpr const char* kOpencodeSkipExternalVar = "VELDRIN_OPENCODE_SKIP_EXTERNAL";
/// An executable outside the vendor folder to consider before the search path.
inline constexpr const char* kOpencodeExternalBinVar = "VELDRIN_OPENCODE_EXTERNAL_BIN";

inline constexpr const char* kOpencodeName = "opencode";
inline constexpr const char* kOpencodeDisplayName = "OpenCode";
inline constexpr const char* kOpencodePackage = "opencode-ai";
/// The version used when the catalogue pins none.
inline constexpr const char* kOpencodeBuiltinPin = "1.17.7";

/// The catalogue's pinned version of the agent; empty until the catalogue sets it at start-up.
void SetOpencodePinnedVersionHook(std::function<std::string()> hook);

/// The hook's value trimmed, or "1.17.7" when that is empty. Never empty.
std::string OpencodePinnedVersion();
/// The installed main package's `version`, "" when it is missing or does not decode.
std::string OpencodeInstalledVersion();
/// The platform packages, the variant first: "opencode-linux-x64-baseline", "opencode-linux-x64".
std::vector<std::string> OpencodePlatformPackages();
/// The executable in the vendor folder, or "": the record when it still names something, else
/// the platform packages searched (and the find recorded).
std::string LocateOpencodeBinary();
/// Removes what interrupted installs left beside the vendor folder, by the sweep's rules.
void RemoveOpencodeLeftovers();
/// Installs the pinned version under the install lock, unless it already is installed.
util::Status OpencodeInstallLocked(const util::Context& ctx);
/// The executable to start (override, vendor copy, accepted outside copy, confirmed install).
util::Result<std::string> OpencodeEnsureInstalled(const util::Context& ctx);
/// Five lines on upgrading a pinned agent.
std::string OpencodeUpgradeMessage();

/// An outside executable, or why none is used: exactly one of the two is not empty.
struct ExternalExecutable {
  std::string path;
  std::string reason;
  /// What a found executable printed for "--version" when it was run to check it; empty when it
  /// was taken without a run.
  std::string version_output;
};

/// The external path variable, else FindTool; a found executable is run once with "--version"
/// (3 s) and used only when its version satisfies the pin.
ExternalExecutable FindExternalOpencode();
/// Which executable would serve the agent, or why none: nothing is installed.
ExternalExecutable OpencodeStatus();

/// The first word of the output that looks like a version (one leading "v" dropped), or "".
std::string ExtractVersionToken(std::string_view output);
/// Two or three "."-separated parts, each beginning with a digit.
bool LooksLikeVersion(std::string_view word);

struct VersionTriple {
  int64_t major = -1;
  int64_t minor = -1;
  int64_t patch = -1;
  bool Valid() const { return major >= 0; }
  bool operator==(const VersionTriple&) const = default;
};
/// Major, minor and patch (0 when absent) before any "-" or "+"; all -1 when not numbers.
VersionTriple ParseVersionTriple(std::string_view text);
/// Same major as the pin, and not older than it.
bool SatisfiesPinnedVersion(std::string_view version);

/// The installer registered as "opencode".
class OpencodeInstaller final : public provision::AgentInstaller {
 public:
  util::Result<std::string> EnsureInstalled(const util::Context& ctx) override {
    return OpencodeEnsureInstalled(ctx);
  }
  util::Status ForceInstall(const util::Context& ctx) override;
  std::string Name() const override { return kOpencodeName; }
  util::Status Reset(const util::Context& ctx) override;
  std::string UpgradeMessage() const override { return OpencodeUpgradeMessage(); }
};

}  // namespace veldrin::installers
