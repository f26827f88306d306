#pragma once

#include <string>

#include "util/context.h"
#include "util/error.h"

namespace veldrin::installers {

/// A path used as the studio executable when it exists (a folder counts too).
inline constexpr const char* kStudioBinVar = "VELDRIN_STUDIO_BIN";
/// Exactly "1": no background update check of the studio component.
inline constexpr const char* kStudioNoUpdateCheckVar = "VELDRIN_STUDIO_NO_UPDATE_CHECK";
/// Exactly "1": no newer-version notice (the check still records its result).
inline constexpr const char* kStudioQuietUpdateVar = "VELDRIN_STUDIO_QUIET_UPDATE";
/// Replaces the latest-version address (a test seam; https, or http on a loopback host).
inline constexpr const char* kStudioLatestUrlVar = "VELDRIN_STUDIO_LATEST_URL";

inline constexpr const char* kStudioDisplayName = "Veldrin Studio";
inline constexpr const char* kStudioPackage = "openveld-studio";
/// The component's latest-version document.
inline constexpr const char* kStudioLatestURL = "https://downloads.openveld.com/studio/latest.json";

/// The executable: the override when it exists, the record when it still names something, the
/// package's entry in node_modules/.bin (recorded), else FindTool; "" when none. Never fails.
std::string LocateManagedPackageBinary();
/// The package's executable entry in the vendor folder (made executable), or "".
std::string FindManagedPackageBinEntry();
/// True when the path, cleaned, is the vendor folder's entry of its file name.
bool IsManagedPackageBinEntry(const std::string& path);
/// The installed package's `version`, "" when missing or undecodable.
std::string ManagedPackageInstalledVersion();
/// One lookup of the latest version (8 s, no proxy).
util::Result<std::string> FetchLatestManagedPackageVersion(const util::Context& ctx);
/// An existing executable, or after a yes to the question the latest version installed.
util::Result<std::string> InstallManagedPackageLatest(const util::Context& ctx);
/// One npm install of `spec` ("@latest") under the component's install lock, every time.
util::Status InstallManagedPackageLocked(const util::Context& ctx, const std::string& spec);

/// The component's question: yes at once when VELDRIN_ASSUME_YES is "1"; without a terminal a
/// three-line error; otherwise only "y" or "Y" (after trimming) is yes.
util::Result<bool> ConfirmYes(const std::string& question);
/// The question asked on `out_fd` and answered from `in_fd`.
util::Result<bool> ConfirmYesOn(int in_fd, int out_fd, const std::string& question);

/// Starts RunComponentUpdateCheck in the background when due and not disabled.
void MaybeStartManagedPackageUpdateCheck();
/// One check of the component's updates, its state in the vendor folder.
void RunComponentUpdateCheck(const std::string& installed);

}  // namespace veldrin::installers
