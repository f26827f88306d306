/*
 * Decides which OpenCode executable to start and installs the pinned npm version when none serves.
 * OpencodeEnsureInstalled makes the whole decision, and the pin it works to comes from a hook that
 * must be set before the first call meant to see it. State on disk ties the calls together: the
 * package's package.json gives the installed version, a record file remembers the executable's
 * path, and a state file remembers the outside copy the user accepted. Installs run under one
 * lock, which OpencodeInstallStep expects to be held already.
 */
#include "installers/opencode.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <utility>

#include "installers/install_source.h"
#include "installers/version_probe.h"
#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/host_names.h"
#include "provision/consent.h"
#include "provision/folder_swap.h"
#include "provision/install_lock.h"
#include "provision/layout.h"
#include "provision/npm_install.h"
#include "provision/tool_finder.h"
#include "settings/log.h"
#include "util/json_fields.h"
#include "util/strings.h"

namespace veldrin::installers {
namespace {

using namespace std::chrono_literals;

constexpr const char* kModulesFolder = "node_modules";
constexpr const char* kPackageFile = "package.json";
constexpr const char* kPlatformPrefix = "opencode-";
constexpr const char* kVariantSuffix = "-baseline";
constexpr const char* kStagingPrefix = "opencode-staging-";
constexpr const char* kVersionArgument = "--version";
constexpr auto kProbeLimit = 3s;
constexpr const char* kInstallHint = "veldrin code upgrade --agent opencode";

TextHookSlot& PinHook() {
  static TextHookSlot slot;
  return slot;
}

std::string VendorDir() { return provision::OpencodeVendorDir(); }

// Looks through the platform packages in the order OpencodePlatformPackages gives and takes the
// first match, so the variant wins when both are present. A folder with the executable's name is
// passed over.
std::string SearchOpencodeBinary() {
  const std::string name = platform::NativeExecutableName("opencode.exe");
  for (const std::string& package : OpencodePlatformPackages()) {
    std::string candidate =
        provision::JoinPath({VendorDir(), kModulesFolder, package, "bin", name});
    auto info = platform::StatFollowingLinks(candidate);
    if (!info || info->is_dir) continue;
    [[maybe_unused]] auto mode = platform::SetMode(candidate, 0755);
    return candidate;
  }
  return "";
}

// Both tests must pass to skip the install: the right version in package.json without an
// executable still leads to NpmInstall.
util::Status OpencodeInstallStep(const util::Context& ctx, const std::string& pinned) {
  // Another process may have finished the same install while this one waited for the lock.
  if (OpencodeInstalledVersion() == pinned && !LocateOpencodeBinary().empty()) return {};
  return provision::NpmInstall(ctx, {.label = kOpencodeDisplayName,
                                     .target_dir = VendorDir(),
                                     .staging_prefix = kStagingPrefix,
                                     .package = kOpencodePackage,
                                     .version = pinned,
                                     .registry = InstallRegistry(),
                                     .executable_record = provision::OpencodeVendorFilePath()});
}

// The override: a path that must lead to an executable file.
util::Result<std::string> CheckOverride(const std::string& path) {
  auto info = platform::StatFollowingLinks(path);
  if (!info) {
    return util::Wrap(info.error(), fmt::format("{} names \"{}\"", kOpencodeBinVar, path));
  }
  if (info->is_dir) {
    return util::FailKind(util::ErrorKind::kInvalidArgument, "{} names \"{}\", which is a folder",
                          kOpencodeBinVar, path);
  }
  // One execute bit for owner, group or others is enough: 0644 & 0111 is 0 and fails, 0744 & 0111
  // is 0100 and passes. Links were followed above, so the mode is the target's.
  if ((info->mode & 0111) == 0) {
    return util::FailKind(util::ErrorKind::kPermissionDenied,
                          "{} names \"{}\", which is not executable", kOpencodeBinVar, path);
  }
  return path;
}

// An empty path is a success value here: the install worked but no executable was found. Callers
// must test for it apart from the error.
util::Result<std::string> InstallThenLocate(const util::Context& ctx) {
  VELDRIN_TRY(OpencodeInstallLocked(ctx));
  RemoveOpencodeLeftovers();
  return LocateOpencodeBinary();
}

// Accepts only a complete, non-negative decimal number. from_chars stops at the first foreign
// character without an error, so "7rc1" reads as 7 and is rejected by the end test; it also reads
// "-1", which the last test rejects, and reports overflow through ec.
bool ParseWhole(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

}  // namespace

void SetOpencodePinnedVersionHook(std::function<std::string()> hook) {
  PinHook().Set(std::move(hook));
}

std::string OpencodePinnedVersion() {
  std::string pinned(util::TrimSpace(PinHook().Call()));
  return pinned.empty() ? std::string(kOpencodeBuiltinPin) : pinned;
}

std::string OpencodeInstalledVersion() {
  return PackageVersionAt(
      provision::JoinPath({VendorDir(), kModulesFolder, kOpencodePackage, kPackageFile}));
}

std::vector<std::string> OpencodePlatformPackages() {
  // The platform word of this build ("windows-x64" for the Windows one).
  const std::string plain = kPlatformPrefix + platform::PlatformWord();
  return {plain + kVariantSuffix, plain};
}

std::string LocateOpencodeBinary() {
  const std::string record = provision::OpencodeVendorFilePath();
  // The record saves the search. When its path no longer exists it is deleted, and the search
  // below writes a new one; if that write fails, the path found is still returned.
  if (auto content = platform::ReadWholeFile(record)) {
    std::string text(util::TrimSpace(*content));
    if (!text.empty()) {
      if (platform::StatPath(text)) return text;
      [[maybe_unused]] auto removed = platform::RemoveFile(record);
    }
  }
  std::string found = SearchOpencodeBinary();
  if (found.empty()) return "";
  [[maybe_unused]] auto written =
      platform::WriteFileAtomic(record, found, {.file_mode = 0644, .dir_mode = 0755});
  return found;
}

void RemoveOpencodeLeftovers() {
  // std::filesystem gives an empty filename for a path ending in "/", so the path is cleaned
  // before it is split into the parent to sweep and the vendor folder's own name.
  const std::filesystem::path dir(provision::CleanPath(VendorDir()));
  provision::CleanInstallLeftovers(dir.parent_path().string(), kStagingPrefix,
                                   dir.filename().string());
}

util::Status OpencodeInstallLocked(const util::Context& ctx) {
  const std::string pinned = OpencodePinnedVersion();
  return provision::WithInstallLock(ctx, provision::OpencodeLockPath(), kOpencodeDisplayName,
                                    "install", [&] { return OpencodeInstallStep(ctx, pinned); });
}

util::Result<std::string> OpencodeEnsureInstalled(const util::Context& ctx) {
  const std::string override_path(util::TrimSpace(platform::GetEnv(kOpencodeBinVar)));
  // A set override is final: when CheckOverride rejects it, the error is returned and no installed
  // copy is tried instead.
  if (!override_path.empty()) {
    VELDRIN_TRY_ASSIGN(std::string path, CheckOverride(override_path));
    settings::Debugf("{}: using {} from {}", kOpencodeDisplayName, path, kOpencodeBinVar);
    return path;
  }

  const std::string pinned = OpencodePinnedVersion();
  // A matching version whose executable is gone falls through. The upgrade stage skips it, since
  // the versions are equal, so it ends at the outside copy or the confirmed install.
  if (OpencodeInstalledVersion() == pinned) {
    if (std::string path = LocateOpencodeBinary(); !path.empty()) {
      RemoveOpencodeLeftovers();
      return path;
    }
  }

  // An existing vendor copy is moved to the pin without either confirmation below: with the pin at
  // 1.17.7, both 1.17.5 and 1.18.0 are replaced. If the install succeeds but leaves no executable,
  // the later stages still get their turn.
  if (const std::string installed = OpencodeInstalledVersion();
      !installed.empty() && installed != pinned) {
    settings::Noticef("{} {} is installed; moving it to the pinned version {}.",
                      kOpencodeDisplayName, installed, pinned);
    auto path = InstallThenLocate(ctx);
    if (!path) {
      return util::Wrap(path.error(), fmt::format("upgrade {} from {} to {}", kOpencodeDisplayName,
                                                  installed, pinned));
    }
    if (!path->empty()) return path;
  }

  if (platform::GetEnv(kOpencodeSkipExternalVar) != "1") {
    // The search runs before the marker is read, so a copy from the search path that was accepted
    // once is no longer used when its version stops fitting the pin.
    const ExternalExecutable external = FindExternalOpencode();
    if (!external.path.empty()) {
      if (provision::MarkerMatches(provision::OpencodeStatePath(), external.path)) {
        settings::Debugf("{}: using the accepted {}", kOpencodeDisplayName, external.path);
        return external.path;
      }
      VELDRIN_TRY_ASSIGN(const bool use,
                         provision::ConfirmInstall(kOpencodeDisplayName, external.path));
      // A no leads on to the question about veldrin's own copy. After a yes, a marker that cannot
      // be written does not stop this start; the question just comes again next time.
      if (use) {
        [[maybe_unused]] auto marked =
            provision::WriteMarker(provision::OpencodeStatePath(), external.path);
        return external.path;
      }
    }
  }

  VELDRIN_TRY_ASSIGN(const bool yes, provision::ConfirmUpgrade(kOpencodeDisplayName, VendorDir(),
                                                               pinned, kInstallHint));
  if (!yes) return util::Failf("the install of {} was declined", kOpencodeDisplayName);
  VELDRIN_TRY_ASSIGN(const std::string path, InstallThenLocate(ctx));
  if (path.empty()) {
    return util::Failf("{} was installed, but no executable was found in {}", kOpencodeDisplayName,
                       VendorDir());
  }
  return path;
}

std::string OpencodeUpgradeMessage() {
  return fmt::format(
      "{} is kept at the pinned version {}; it is not upgraded to the newest release.\n"
      "The pin comes from the agent catalogue (runtime.pinnedVersion of opencode).\n"
      "To install the pinned version afresh: veldrin code reset --agent opencode\n"
      "A copy of your own is used when its version fits the pin (same major, not older).\n"
      "Set {}=1 to use only veldrin's own copy.",
      kOpencodeDisplayName, OpencodePinnedVersion(), kOpencodeSkipExternalVar);
}

util::Status OpencodeInstaller::ForceInstall(const util::Context& ctx) {
  const std::string pinned = OpencodePinnedVersion();
  const std::string lock_path = provision::OpencodeLockPath();
  // This is the one name ClearFolderKeeping spares, so that the clearing does not delete the lock
  // file this call holds.
  const std::string lock_name = std::filesystem::path(lock_path).filename().string();
  // The old copy goes while the lock is held, so no install of another process loses its folder.
  return provision::WithInstallLock(
      ctx, lock_path, kOpencodeDisplayName, "install", [&]() -> util::Status {
        VELDRIN_TRY(provision::ClearFolderKeeping(VendorDir(), lock_name));
        // With the folder cleared no installed version is found, so the step's early exit does not
        // apply and npm runs even when the pin was already installed.
        return OpencodeInstallStep(ctx, pinned);
      });
}

util::Status OpencodeInstaller::Reset(const util::Context& ctx) {
  // The vendor folder goes first; if that fails, the marker of the accepted outside copy stays.
  // Once the marker is gone, OpencodeEnsureInstalled asks about an outside copy again.
  VELDRIN_TRY(provision::RemoveVendorFolderLocked(ctx, VendorDir(), provision::OpencodeLockPath(),
                                                  kOpencodeDisplayName));
  return provision::RemoveIfExists(provision::OpencodeStatePath());
}

ExternalExecutable FindExternalOpencode() {
  const std::string explicit_path(util::TrimSpace(platform::GetEnv(kOpencodeExternalBinVar)));
  if (!explicit_path.empty()) {
    // A path given by the variable is checked only for existence: it is not run, and its version
    // is not compared with the pin. When it names nothing, the search is not tried either.
    if (platform::StatFollowingLinks(explicit_path)) return {explicit_path, ""};
    return {"", fmt::format("{} names {}, which cannot be found", kOpencodeExternalBinVar,
                            explicit_path)};
  }
  auto found = provision::FindTool(kOpencodeName);
  if (!found) {
    std::string text = found.error().Text();
    // Puts a multi-line error on one line, each line break becoming "; ". The scan resumes at pos
    // + 2, just past the two characters put in.
    for (size_t pos = text.find('\n'); pos != std::string::npos; pos = text.find('\n', pos + 2)) {
      text.replace(pos, 1, "; ");
    }
    return {"", fmt::format("no {} executable was found: {}", kOpencodeName, text)};
  }
  if (found->path.empty()) return {"", fmt::format("no {} executable was found", kOpencodeName)};
  const std::string& path = found->path;
  const std::string& place = found->source;

  auto output = ProbeVersionOutput(path, kVersionArgument, kProbeLimit);
  if (!output) {
    settings::Debugf("{} {} {}: {}", kOpencodeName, path, kVersionArgument, output.error());
    return {"", fmt::format("{} (found on the {}) did not report its version", path, place)};
  }
  const std::string token = ExtractVersionToken(*output);
  if (token.empty()) {
    return {"", fmt::format("{} (found on the {}) printed no version", path, place)};
  }
  if (!SatisfiesPinnedVersion(token)) {
    std::string reason =
        fmt::format("{} (found on the {}) is version {}, which does not fit the pinned {}", path,
                    place, token, OpencodePinnedVersion());
    settings::Debugf("{}", reason);
    return {"", std::move(reason)};
  }
  return {path, "", std::move(*output)};
}

ExternalExecutable OpencodeStatus() {
  ExternalExecutable external = FindExternalOpencode();
  if (!external.path.empty()) return external;
  if (std::string path = LocateOpencodeBinary(); !path.empty()) return {path, ""};
  if (external.reason.empty()) {
    external.reason = fmt::format("{} is not installed", kOpencodeDisplayName);
  }
  return external;
}

// For "opencode v1.17.7" the first word fails, the second loses its "v", and "1.17.7" is returned.
std::string ExtractVersionToken(std::string_view output) {
  for (const std::string& line : util::Split(util::TrimSpace(output), '\n')) {
    for (std::string word : util::Fields(line)) {
      if (!word.empty() && word.front() == 'v') word.erase(0, 1);
      if (LooksLikeVersion(word)) return word;
    }
  }
  return "";
}

bool LooksLikeVersion(std::string_view word) {
  std::vector<std::string_view> parts;
  std::string_view rest = word;
  // Splits at no more than two dots, so the third part keeps the rest: "1.17.7-beta.1" gives "1",
  // "17" and "7-beta.1" and passes. "1." fails on its empty second part, and "1" for having no
  // dot.
  while (parts.size() < 2) {
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos) break;
    parts.push_back(rest.substr(0, dot));
    rest.remove_prefix(dot + 1);
  }
  parts.push_back(rest);
  if (parts.size() < 2) return false;
  for (std::string_view part : parts) {
    if (part.empty() || part.front() < '0' || part.front() > '9') return false;
  }
  return true;
}

VersionTriple ParseVersionTriple(std::string_view text) {
  // find returns npos when the sign is absent, and substr then keeps the whole text.
  // "1.18.0-beta.2" is cut to "1.18.0" and gives 1, 18, 0.
  text = text.substr(0, text.find('-'));
  text = text.substr(0, text.find('+'));
  std::vector<std::string_view> parts;
  while (parts.size() < 2) {
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) break;
    parts.push_back(text.substr(0, dot));
    text.remove_prefix(dot + 1);
  }
  parts.push_back(text);
  if (parts.size() < 2) return {};
  VersionTriple v{0, 0, 0};
  // A failure returns a fresh triple instead of v, so a half-filled one, such as 1, 0, 0 for
  // "1.x", never gets out.
  if (!ParseWhole(parts[0], v.major) || !ParseWhole(parts[1], v.minor)) return {};
  if (parts.size() == 3 && !ParseWhole(parts[2], v.patch)) return {};
  return v;
}

bool SatisfiesPinnedVersion(std::string_view version) {
  const VersionTriple given = ParseVersionTriple(version);
  const VersionTriple pinned = ParseVersionTriple(OpencodePinnedVersion());
  // Both sides must parse, or there is nothing to compare. With the pin at 1.17.7, 1.18.0 fits on
  // its minor number alone, 1.17.6 is too old, and 2.0.0 fails on the major number.
  if (!given.Valid() || !pinned.Valid()) return false;
  if (given.major != pinned.major) return false;
  if (given.minor != pinned.minor) return given.minor > pinned.minor;
  return given.patch >= pinned.patch;
}

}  // namespace veldrin::installers
