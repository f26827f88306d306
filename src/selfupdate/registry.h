#pragma once

#include <iostream>
#include <string>
#include <string_view>

#include "shell/build_info.h"
#include "shell/services.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::selfupdate {

/// Replaces the build's registry for the lookup (still subject to the guard).
inline constexpr const char* kUpdateRegistryVar = "VELDRIN_UPDATE_REGISTRY";
/// Exactly "1": a registry override other than the build's own may be used, when it is the
/// permitted one.
inline constexpr const char* kAllowCustomRegistryVar = "VELDRIN_ALLOW_CUSTOM_REGISTRY";
/// The one other registry the override may name.
inline constexpr const char* kPermittedRegistryVar = "VELDRIN_PERMITTED_REGISTRY";
/// Exactly "1": no update-available notice.
inline constexpr const char* kNoUpdateNoticeVar = "VELDRIN_NO_UPDATE_NOTICE";

/// The largest registry reply read.
inline constexpr size_t kMaxRegistryReplyBytes = size_t{1024} * 1024;

/// True when the build may look for updates: not disabled, and it has a package name.
bool SelfUpgradeSupported(const shell::BuildInfo& build);

/// The registry the lookup uses: the override, else the build's registry, through
/// ValidateRegistryURL.
util::Result<std::string> ResolveUpgradeRegistry(const shell::BuildInfo& build);

/// The candidate without surrounding white space and trailing "/", when it is an https URL with a
/// host and no user information, and either matches the build's registry by host and port or
/// (only for an override) is exactly the permitted registry with the switch on.
util::Result<std::string> ValidateRegistryURL(const shell::BuildInfo& build,
                                              std::string_view candidate, bool from_override);

/// The package name as one path segment, with "@" kept and "/" sent as "%2f".
std::string EscapePackageName(std::string_view name);

/// The "latest" tag of the client's package in the registry, as published (not trimmed, not
/// checked as a version). The reply must be status 200, at most 1 MiB of JSON, and name a
/// non-empty tag. A redirect is followed only to a URL that
/// ValidateRegistryURL accepts as the first one was.
util::Result<std::string> FetchLatestVersion(const util::Context& ctx,
                                             const shell::Services& services);

/// Runs the lookup (of the services) on its own task and shows a spinner once it takes longer
/// than two seconds; the spinner is removed without a final line.
util::Result<std::string> FetchLatestWithSpinner(const util::Context& ctx,
                                                 const shell::Services& services);

/// The status word of the self-upgrade: "upgrade" for a development build, "up-to-date" for a
/// latest version that does not parse or is a pre-release, else UpdateStatusWord.
std::string SelfUpdateStatus(std::string_view current, std::string_view latest);

/// Tells that a newer version is published, unless VELDRIN_NO_UPDATE_NOTICE or VELDRIN_QUIET is
/// "1".
void PrintUpdateAvailable(const shell::BuildInfo& build, std::string_view current,
                          std::string_view latest, std::ostream& err = std::cerr);

}  // namespace veldrin::selfupdate
