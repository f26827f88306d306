/*
 * Locates, installs and checks for updates of the studio component, an npm package that follows
 * the latest release instead of a pin. InstallManagedPackageLatest returns an existing executable,
 * or asks, runs npm under the component's lock and locates again. A record file keeps the
 * executable's path between runs, while the installed version is read from the package's own
 * package.json. The update check is described once, in StudioUpdateCheck, and both entry points at
 * the end use that description.
 */
#include "installers/studio.h"

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>

#include "installers/install_source.h"
#include "installers/update_check.h"
#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/files.h"
#include "provision/consent.h"
#include "provision/install_lock.h"
#include "provision/layout.h"
#include "provision/npm_install.h"
#include "provision/tool_finder.h"
#include "util/strings.h"

namespace veldrin::installers {
namespace {

constexpr const char* kModulesFolder = "node_modules";
constexpr const char* kEntryName = "openveld-studio";
constexpr const char* kStagingPrefix = "studio-staging-";
constexpr const char* kPackageFile = "package.json";

std::string VendorDir() { return provision::ManagedPackageVendorDir(); }

std::string EntryPath(const std::string& name) {
  return provision::JoinPath({VendorDir(), kModulesFolder, ".bin", name});
}

util::Result<std::string> LatestURL() {
  const std::string seam(util::TrimSpace(platform::GetEnv(kStudioLatestUrlVar)));
  if (seam.empty()) return std::string(kStudioLatestURL);
  // A replaced address must pass the check used for npm registry addresses; a rejected one is an
  // error and does not fall back to the built-in address.
  if (auto checked = provision::CheckNpmRegistry(seam); !checked) {
    return util::Wrap(checked.error(), kStudioLatestUrlVar);
  }
  return seam;
}

UpdateCheck StudioUpdateCheck() {
  return {.state_path = provision::ManagedPackageStatePath(),
          .display_name = kStudioDisplayName,
          .quiet_var = kStudioQuietUpdateVar,
          .fetch = FetchLatestManagedPackageVersion};
}

}  // namespace

std::string FindManagedPackageBinEntry() {
  std::string entry = EntryPath(kEntryName);
  if (!platform::StatPath(entry)) return "";
  // Setting the mode is best effort; the entry is returned even when it fails.
  [[maybe_unused]] auto mode = platform::SetMode(entry, 0755);
  return entry;
}

// Rebuilds the entry path from the file name alone and compares the two. A file directly in
// node_modules fails because .bin is missing from its path; any name directly inside .bin passes,
// and existence is not tested.
bool IsManagedPackageBinEntry(const std::string& path) {
  if (path.empty()) return false;
  const std::string cleaned = provision::CleanPath(path);
  const std::string name = std::filesystem::path(cleaned).filename().string();
  return cleaned == provision::CleanPath(EntryPath(name));
}

std::string LocateManagedPackageBinary() {
  std::string override_path = platform::GetEnv(kStudioBinVar);
  // An override that names nothing is not an error; the search simply goes on to the record.
  if (!override_path.empty() && platform::StatFollowingLinks(override_path)) return override_path;
  const std::string record = provision::ManagedPackageVendorFilePath();
  if (auto content = platform::ReadWholeFile(record)) {
    std::string text(util::TrimSpace(*content));
    if (!text.empty()) {
      if (platform::StatPath(text)) return text;
      [[maybe_unused]] auto removed = platform::RemoveFile(record);
    }
  }
  if (std::string entry = FindManagedPackageBinEntry(); !entry.empty()) {
    [[maybe_unused]] auto written =
        platform::WriteFileAtomic(record, entry, {.file_mode = 0644, .dir_mode = 0755});
    return entry;
  }
  // A tool found outside the vendor folder is not recorded, so it is looked for again on each
  // call, and a later vendor install takes precedence over it.
  auto found = provision::FindTool(kEntryName);
  return found ? found->path : "";
}

std::string ManagedPackageInstalledVersion() {
  return PackageVersionAt(
      provision::JoinPath({VendorDir(), kModulesFolder, kStudioPackage, kPackageFile}));
}

util::Result<std::string> FetchLatestManagedPackageVersion(const util::Context& ctx) {
  VELDRIN_TRY_ASSIGN(const std::string url, LatestURL());
  return FetchLatestVersionDocument(ctx, url);
}

util::Status InstallManagedPackageLocked(const util::Context& ctx, const std::string& spec) {
  // The lock covers the whole npm run. Nothing here tests for an existing copy;
  // InstallManagedPackageLatest does that before it calls.
  return provision::WithInstallLock(
      ctx, provision::ManagedPackageLockPath(), kStudioDisplayName, "install", [&] {
        return provision::NpmInstall(
            ctx, {.label = kStudioDisplayName,
                  .target_dir = VendorDir(),
                  .staging_prefix = kStagingPrefix,
                  .package = kStudioPackage,
                  .version = spec,
                  .registry = InstallRegistry(),
                  .executable_record = provision::ManagedPackageVendorFilePath()});
      });
}

util::Result<std::string> InstallManagedPackageLatest(const util::Context& ctx) {
  if (std::string path = LocateManagedPackageBinary(); !path.empty()) return path;
  const std::string question = fmt::format("{} is not installed yet. Install it into {} now?",
                                           kStudioDisplayName, VendorDir());
  VELDRIN_TRY_ASSIGN(const bool yes, ConfirmYes(question));
  if (!yes) return util::Failf("{}: the install was declined", kStudioDisplayName);
  VELDRIN_TRY(InstallManagedPackageLocked(ctx, "@latest"));
  // The install returns only a status, so the path has to be looked up again; success without an
  // executable gets an error of its own.
  if (std::string path = LocateManagedPackageBinary(); !path.empty()) return path;
  return util::Failf("{}: the install finished, but no executable was found in {}",
                     kStudioDisplayName, VendorDir());
}

util::Result<bool> ConfirmYesOn(int in_fd, int out_fd, const std::string& question) {
  [[maybe_unused]] auto shown = platform::WriteAll(out_fd, question + " [y/N] ");
  auto answer = provision::ReadAnswer(in_fd);
  if (!answer) {
    return util::Fail(answer.error().Wrap(fmt::format("{}: no answer", kStudioDisplayName)));
  }
  const std::string_view text = util::TrimSpace(*answer);
  // Enter alone leaves an empty text and counts as no, and so does "yes".
  return text == "y" || text == "Y";
}

util::Result<bool> ConfirmYes(const std::string& question) {
  if (platform::GetEnv(provision::kAssumeYesVar) == "1") return true;
  // The question is written to stderr, so that is the stream tested here, and stdout stays free of
  // it.
  if (!provision::StderrIsTerminal()) {
    return util::Failf(
        "{} needs a yes before it is installed, and there is no terminal to ask on.\n"
        "Set {}=1 to install it without a question,\n"
        "or run the command again at a terminal.",
        kStudioDisplayName, provision::kAssumeYesVar);
  }
  return ConfirmYesOn(STDIN_FILENO, STDERR_FILENO, question);
}

void MaybeStartManagedPackageUpdateCheck() {
  // The version is passed as a function, not as a value, so package.json is not read merely to
  // make this call.
  MaybeStartUpdateCheck(StudioUpdateCheck(), kStudioNoUpdateCheckVar,
                        ManagedPackageInstalledVersion);
}

void RunComponentUpdateCheck(const std::string& installed) {
  RunUpdateCheck(StudioUpdateCheck(), installed);
}

}  // namespace veldrin::installers
