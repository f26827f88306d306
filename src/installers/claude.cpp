#include "installers/claude.h"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "installers/install_source.h"
#include "installers/update_check.h"
#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/host_names.h"
#include "provision/consent.h"
#include "provision/files.h"
#include "provision/layout.h"
#include "provision/npm_install.h"
#include "provision/tool_finder.h"
#include "settings/log.h"
#include "util/json_fields.h"
#include "util/strings.h"

namespace veldrin::installers {
namespace {

constexpr const char* kModulesFolder = "node_modules";
// The agent's package puts its platform executables in packages of this scope.
constexpr const char* kPlatformScope = "@claude-native";
constexpr const char* kStagingPrefix = "claude-staging-";
constexpr const char* kPackageFile = "package.json";
constexpr const char* kLegacyMarkerName = "legacy-vendor-cleaned";
constexpr const char* kInstallHint = "veldrin code upgrade";

TextHookSlot& PackageHook() {
  static TextHookSlot slot;
  return slot;
}
TextHookSlot& RegistryHook() {
  static TextHookSlot slot;
  return slot;
}

bool Exists(const std::string& path) { return static_cast<bool>(platform::StatPath(path)); }

bool IsVendorSource(const std::string& source) {
  return source == kSourceEnv || source == kSourceVendor || source == kSourceVendorCache;
}

util::Result<std::string> ClaudeInstallLatestStep(const util::Context& ctx) {
  // Another process may have installed while this one waited for the lock.
  if (auto again = ResolveClaudeExecutable();
      again && !again->path.empty() && IsVendorSource(again->source)) {
    return again->path;
  }
  VELDRIN_TRY_ASSIGN(const bool yes,
                     provision::ConfirmUpgrade(kClaudeDisplayName, provision::ClaudeVendorDir(),
                                               "latest", kInstallHint));
  if (!yes) return util::Failf("the install of {} was declined", kClaudeDisplayName);
  VELDRIN_TRY(ClaudeInstallToVendorCache(ctx, "@latest"));
  return ClaudeVendorBinaryPath();
}

void RunLegacyCleanupOnce() {
  static std::once_flag once;
  std::call_once(once,
                 [] { CleanLegacyVendorDirs(provision::BaseDir(), provision::VendorRootDir()); });
}

}  // namespace

void SetClaudePackageHook(TextHook hook) { PackageHook().Set(std::move(hook)); }
void SetClaudeRegistryHook(TextHook hook) { RegistryHook().Set(std::move(hook)); }
std::string ClaudePackage() { return PackageHook().Call(); }

std::string ClaudePlatformFolder() { return "claude-" + platform::PlatformWord(); }

std::string ClaudeVendorBinaryPath() {
  return provision::JoinPath({provision::ClaudeVendorDir(), kModulesFolder, kPlatformScope,
                              ClaudePlatformFolder(),
                              platform::NativeExecutableName("claude.exe")});
}

std::string ClaudeInstalledVersion() {
  const std::string package = ClaudePackage();
  if (package.empty()) return "";
  return PackageVersionAt(
      provision::JoinPath({provision::ClaudeVendorDir(), kModulesFolder, package, kPackageFile}));
}

std::string ClaudeReleaseBaseURL() {
  const std::string override_value = platform::GetEnv(kClaudeRegistryVar);
  if (!override_value.empty()) return std::string(util::TrimRightChars(override_value, "/"));
  return RegistryHook().Call();
}

util::Result<ResolvedExecutable> ResolveClaudeExecutable() {
  const std::string override_path(util::TrimSpace(platform::GetEnv(kClaudeBinVar)));
  if (!override_path.empty()) {
    auto info = platform::StatFollowingLinks(override_path);
    if (!info) {
      return util::Wrap(info.error(), fmt::format("{} names \"{}\", which cannot be used",
                                                  kClaudeBinVar, override_path));
    }
    if (info->is_dir) {
      return util::FailKind(util::ErrorKind::kInvalidArgument, "{} names \"{}\", which is a folder",
                            kClaudeBinVar, override_path);
    }
    return ResolvedExecutable{override_path, kSourceEnv};
  }

  const std::string binary = ClaudeVendorBinaryPath();
  const std::string pointer_path = provision::ClaudeVendorFilePath();
  if (auto pointer = platform::ReadWholeFile(pointer_path)) {
    const std::string text(util::TrimSpace(*pointer));
    if (!text.empty()) {
      if (provision::CleanPath(text) == provision::CleanPath(binary) && Exists(binary)) {
        return ResolvedExecutable{text, kSourceVendorCache};
      }
      [[maybe_unused]] auto removed = platform::RemoveFile(pointer_path);
    }
  }

  if (Exists(binary)) {
    [[maybe_unused]] auto mode = platform::SetMode(binary, 0755);
    [[maybe_unused]] auto written =
        platform::WriteFileAtomic(pointer_path, binary, {.file_mode = 0644, .dir_mode = 0755});
    return ResolvedExecutable{binary, kSourceVendor};
  }

  if (auto found = provision::FindTool(kClaudeName); found && !found->path.empty()) {
    return ResolvedExecutable{found->path, kSourcePath};
  }
  return ResolvedExecutable{};
}

util::Status RunClaudeStepLocked(const util::Context& ctx, const std::string& label,
                                 const std::function<util::Status()>& step,
                                 const provision::LockWaitOptions& options) {
  return provision::WithInstallLock(ctx, provision::ClaudeLockPath(), kClaudeDisplayName, label,
                                    step, options);
}

util::Result<std::string> ClaudeInstall(const util::Context& ctx) {
  RunLegacyCleanupOnce();
  VELDRIN_TRY_ASSIGN(const ResolvedExecutable found, ResolveClaudeExecutable());
  if (IsVendorSource(found.source)) return found.path;
  if (found.source == kSourcePath && platform::GetEnv(kClaudeForceVendorVar) != "1") {
    if (provision::MarkerMatches(provision::ClaudeStatePath(), found.path)) return found.path;
    VELDRIN_TRY_ASSIGN(const bool use, provision::ConfirmInstall(kClaudeDisplayName, found.path));
    if (use) {
      [[maybe_unused]] auto marked =
          provision::WriteMarker(provision::ClaudeStatePath(), found.path);
      return found.path;
    }
  }
  std::string result;
  VELDRIN_TRY(RunClaudeStepLocked(ctx, "install", [&]() -> util::Status {
    VELDRIN_TRY_ASSIGN(result, ClaudeInstallLatestStep(ctx));
    return {};
  }));
  if (result.empty()) {
    return util::Failf("{} is still not installed in {}", kClaudeDisplayName,
                       provision::ClaudeVendorDir());
  }
  return result;
}

util::Status ClaudeInstallToVendorCache(const util::Context& ctx, const std::string& version) {
  const std::string package = ClaudePackage();
  if (package.empty()) {
    return util::Failf("install {}: no npm package is configured for it in the agent catalogue",
                       kClaudeDisplayName);
  }
  const std::string registry = ClaudeReleaseBaseURL();
  if (registry.empty()) {
    return util::Failf(
        "install {}: no package registry is configured (the agent catalogue's or {})",
        kClaudeDisplayName, kClaudeRegistryVar);
  }
  // A version without "@" is given one; "@latest" stays as it is; empty installs the bare name.
  const provision::NpmInstallSpec spec{.label = kClaudeDisplayName,
                                       .target_dir = provision::ClaudeVendorDir(),
                                       .staging_prefix = kStagingPrefix,
                                       .package = package,
                                       .version = version,
                                       .registry = registry,
                                       .executable_record = provision::ClaudeVendorFilePath(),
                                       .ignore_scripts = true,
                                       // Spared while its installer runs, gone once it is not.
                                       .staging_rule = provision::StagingRule::kOwnerAlive,
                                       .installed_version = ClaudeInstalledVersion};
  return provision::NpmInstall(ctx, spec);
}

util::Status VerifyClaudeBinary(std::string_view manifest, std::string_view manifest_name) {
  if (manifest.empty()) {
    settings::Debugf("{} not verified: no vendor manifest", kClaudeDisplayName);
    return {};
  }
  auto doc = util::ParseJSON(manifest);
  // A manifest that is there but cannot be read may be a damaged or altered one: the downloaded
  // executable is then not run unchecked.
  const auto undecodable = [&](std::string_view why) {
    return util::FailKind(util::ErrorKind::kParse,
                          "the vendor manifest {} does not decode ({}); {} is not started "
                          "unverified",
                          manifest_name, why, kClaudeDisplayName);
  };
  if (!doc) return undecodable(doc.error().Text());
  if (!doc->is_object()) return undecodable("not a JSON object");
  // Each level that is present must have its type; an absent level lists nothing.
  const nlohmann::json* entry = &*doc;
  const std::string installed = ClaudeInstalledVersion();
  for (const std::string& key :
       {std::string("corClaudeCode"), std::string("versions"), installed}) {
    if (key.empty()) break;
    const auto it = entry->find(key);
    if (it == entry->end() || it->is_null()) {
      entry = nullptr;
      break;
    }
    if (!it->is_object()) return undecodable(fmt::format("\"{}\" is not an object", key));
    entry = &*it;
  }
  if (installed.empty()) {
    settings::Debugf("{} not verified: no installed version is known", kClaudeDisplayName);
    return {};
  }
  std::string expected;
  if (entry != nullptr) {
    if (auto read = util::ReadField(*entry, "bin_sha256", expected); !read) {
      return undecodable(read.error().Text());
    }
  }
  if (expected.empty()) {
    settings::Debugf("{} not verified: the manifest lists no digest for version {}",
                     kClaudeDisplayName, installed);
    return {};
  }
  auto resolved = ResolveClaudeExecutable();
  if (!resolved || resolved->path.empty()) {
    return util::FailKind(util::ErrorKind::kNotFound, "{} {}: the executable was not found",
                          kClaudeDisplayName, installed);
  }
  VELDRIN_TRY_ASSIGN(const std::string digest, provision::FileSHA256(resolved->path));
  if (digest != expected) {
    return util::Failf("{} at {} does not match the vendor manifest for version {}",
                       kClaudeDisplayName, resolved->path, installed);
  }
  return {};
}

std::string LegacyCleanupMarkerPath() {
  return provision::JoinPath({provision::BaseDir(), "state", kLegacyMarkerName});
}

void CleanLegacyVendorDirs(const std::string& base, const std::vector<std::string>& legacy) {
  if (base.empty()) return;
  const std::string marker = provision::JoinPath({base, "state", kLegacyMarkerName});
  if (Exists(marker)) return;
  bool complete = true;
  for (const std::string& dir : legacy) {
    auto info = platform::StatPath(dir);
    if (!info) continue;
    if (!info->is_dir) {
      settings::Debugf("legacy vendor clean-up: {} is not a folder; left alone", dir);
      complete = false;
      continue;
    }
    settings::Debugf("legacy vendor clean-up: removing {}", dir);
    if (auto removed = platform::RemoveTree(dir); !removed) {
      settings::Debugf("legacy vendor clean-up: {}", removed.error());
      complete = false;
    }
  }
  if (!complete) return;
  if (auto written =
          platform::WriteFileAtomic(marker, "done", {.file_mode = 0644, .dir_mode = 0755});
      !written) {
    settings::Debugf("legacy vendor clean-up: {}", written.error());
  }
}

util::Result<std::string> FetchLatestClaudeVersion(const util::Context& ctx) {
  const std::string base = ClaudeReleaseBaseURL();
  const std::string package = ClaudePackage();
  if (base.empty())
    return util::Failf("no package registry is configured for {}", kClaudeDisplayName);
  VELDRIN_TRY(provision::CheckNpmRegistry(base));
  if (!provision::ValidNpmPackageName(package)) {
    return util::Failf("\"{}\" is not a valid npm package name", util::EscapeControls(package));
  }
  std::string segment = package;
  // A scoped name is one path segment for the registry.
  if (const size_t slash = segment.find('/'); slash != std::string::npos) {
    segment.replace(slash, 1, "%2f");
  }
  return FetchLatestVersionDocument(ctx, base + "/" + segment + "/latest");
}

namespace {

UpdateCheck ClaudeUpdateCheck() {
  return {.state_path = provision::ClaudeUpdateStatePath(),
          .display_name = kClaudeDisplayName,
          .quiet_var = kClaudeQuietUpdateVar,
          .fetch = FetchLatestClaudeVersion};
}

}  // namespace

void CheckForClaudeUpdate(const std::string& installed) {
  RunUpdateCheck(ClaudeUpdateCheck(), installed);
}

void StartClaudeUpdateCheck() {
  MaybeStartUpdateCheck(ClaudeUpdateCheck(), kClaudeNoUpdateCheckVar, ClaudeInstalledVersion);
}

util::Result<std::string> ClaudeInstaller::EnsureInstalled(const util::Context& ctx) {
  auto path = ClaudeInstall(ctx);
  if (!path) return util::Wrap(path.error(), fmt::format("set up {}", kClaudeDisplayName));
  if (path->empty()) return util::Failf("{} is not installed", kClaudeDisplayName);
  return path;
}

util::Status ClaudeInstaller::ForceInstall(const util::Context& ctx) {
  return RunClaudeStepLocked(ctx, "upgrade",
                             [&] { return ClaudeInstallToVendorCache(ctx, "@latest"); });
}

util::Status ClaudeInstaller::Reset(const util::Context& ctx) {
  VELDRIN_TRY(provision::RemoveVendorFolderLocked(ctx, provision::ClaudeVendorDir(),
                                                  provision::ClaudeLockPath(), kClaudeDisplayName));
  return provision::RemoveIfExists(provision::ClaudeStatePath());
}

}  // namespace veldrin::installers
