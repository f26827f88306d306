#pragma once

#include <array>
#include <chrono>
#include <string_view>

#include "agents/studio_cmd.h"
#include "client/token_claims.h"

// The fixed texts of the doctor report, shared by the code and its tests.
namespace veldrin::doctor {

// --- The command ---------------------------------------------------------------------------

inline constexpr const char* kCommandWord = "doctor";
inline constexpr const char* kCommandDescription = "Check the installation and configuration";
inline constexpr const char* kRevealFlag = "reveal";
inline constexpr const char* kRevealUsage =
    "show secrets in full, add the stored refresh token and check the token online";
inline constexpr const char* kRevealWarning =
    "Warning: this report shows your secrets in full; do not share it.";

// --- The frame -----------------------------------------------------------------------------

/// One printed line per row: the label, then the value.
inline constexpr const char* kLineFormat = "{}: {}\n";
inline constexpr const char* kNone = "(none)";
inline constexpr const char* kUnset = "(unset)";
inline constexpr const char* kEmDash = "—";
inline constexpr const char* kNameSeparator = ", ";

// --- The rows on the build -----------------------------------------------------------------

inline constexpr const char* kVersionLabel = "Version";
inline constexpr const char* kVariantLabel = "Build variant";
inline constexpr const char* kVariantSwitchLabel = "Edition switch";
inline constexpr const char* kSiteSupportLabel = "Site support";
inline constexpr const char* kUpdateChecksLabel = "Update checks";
inline constexpr const char* kUpdatePackageLabel = "Update package";
inline constexpr const char* kUpdateRegistryLabel = "Update registry";
inline constexpr const char* kLoginMethodsLabel = "Sign-in methods";
inline constexpr const char* kCommandsLabel = "Commands";
inline constexpr const char* kEditionNoteLabel = "Edition note";
inline constexpr const char* kRuntimeLabel = "Runtime and OS";
/// The runtime version, the operating system and the processor architecture.
inline constexpr const char* kRuntimeFormat = "{} ({}/{})";
inline constexpr const char* kExecutableLabel = "Executable";
inline constexpr const char* kExecutableUnknown = "(unknown)";

/// The update-check status: switched off by the build (then the variant id and ")"), by a
/// variable (then its name and "=1)"), else enabled.
inline constexpr const char* kUpdatesOffInBuild = "disabled in this build (";
inline constexpr const char* kUpdatesOffByVariable = "disabled (";
inline constexpr const char* kUpdatesEnabled = "enabled";

// --- The environment rows ------------------------------------------------------------------

inline constexpr const char* kBaseURLLabel = "API base URL";

/// A setting read from two variables: the first one set and not empty wins.
struct VariablePair {
  std::string_view label;
  std::string_view first;
  std::string_view second;
};
inline constexpr std::array<VariablePair, 4> kEnvironmentPairs = {{
    {"Proxy", "VELDRIN_PROXY", "ALL_PROXY"},
    {"HTTPS proxy", "HTTPS_PROXY", "https_proxy"},
    {"HTTP proxy", "HTTP_PROXY", "http_proxy"},
    {"No proxy", "NO_PROXY", "no_proxy"},
}};
inline constexpr const char* kConfigDirLabel = "Config folder override";
inline constexpr const char* kConfigDirVar = "VELDRIN_CONFIG_DIR";

// --- The site rows -------------------------------------------------------------------------

inline constexpr const char* kSiteLabel = "Site";
inline constexpr const char* kSiteSourceLabel = "Site source";
inline constexpr const char* kSiteAPILabel = "Site API URL";
inline constexpr const char* kSiteWebLabel = "Site web URL";
inline constexpr const char* kSiteVar = "VELDRIN_SITE";
inline constexpr const char* kNoSitePromptVar = "VELDRIN_NO_SITE_PROMPT";
inline constexpr const char* kUnavailableLabel = "Unavailable commands";
inline constexpr const char* kGatewayLabel = "Gateway";
/// The number of provider routes, the number of models, the model items.
inline constexpr const char* kGatewayFormat = "{} routes, {} models: {}";
inline constexpr const char* kGatewayEmpty = "no routes and no models";
inline constexpr const char* kSavedSiteLabel = "Saved site";
inline constexpr const char* kSavedSiteNone = "no saved selection";
inline constexpr const char* kSelectedAtLabel = "Site selected at";
inline constexpr const char* kSelectedByLabel = "Site selected by";
inline constexpr const char* kSelectedWithLabel = "Site selected with";

// --- The login rows ------------------------------------------------------------------------

inline constexpr const char* kLoginLabel = "Login";
inline constexpr const char* kNotSignedIn = "not signed in";
/// Shown whenever a token is present: only the online check tells whether it is accepted.
inline constexpr const char* kTokenLabel = "Token";
inline constexpr const char* kTokenPresent = "valid";
inline constexpr const char* kAccessTokenLabel = "Access token";
inline constexpr const char* kRefreshTokenLabel = "Refresh token";
inline constexpr const char* kOnlineCheckLabel = "Online check";
inline constexpr const char* kOnlineCheckNoOAuth = "not offered by this build";
inline constexpr const char* kOnlineCheckSkipped = "skipped (run with --reveal to check)";
/// Then the error's text and ")".
inline constexpr const char* kOnlineCheckFailed = "failed (";
inline constexpr const char* kGatewayKeyLabel = "Gateway key";
/// How long the online check may take.
inline constexpr std::chrono::seconds kOnlineCheckLimit{15};
/// The login method whose builds offer the online check.
inline constexpr const char* kOAuthMethod = "oauth";

/// The variables that carry a secret, reported masked when set.
inline constexpr std::array<std::string_view, 5> kSecretVariables = {
    "VELDRIN_TOKEN",        "VELDRIN_ACCESS_TOKEN",   client::kAgentKeyVar,
    client::kAgentTokenVar, agents::kStudioAPIKeyVar,
};

// --- The tail ------------------------------------------------------------------------------

inline constexpr const char* kLogDirLabel = "Log folder";
inline constexpr const char* kTimeLabel = "Time";

// --- The agents section --------------------------------------------------------------------

inline constexpr const char* kClaudeVendorLabel = "Claude vendor folder";
inline constexpr const char* kClaudePackageLabel = "Claude package";
inline constexpr const char* kClaudeVersionLabel = "Claude version";
inline constexpr const char* kClaudeExecutableLabel = "Claude executable";
inline constexpr const char* kOpencodeVendorLabel = "OpenCode vendor folder";
inline constexpr const char* kOpencodePinnedLabel = "OpenCode pinned version";
inline constexpr const char* kOpencodeVersionLabel = "OpenCode version";
inline constexpr const char* kOpencodeExecutableLabel = "OpenCode executable";
inline constexpr const char* kSharedFolderLabel = "Shared agent folder";
inline constexpr const char* kNotInstalled = "not installed";
inline constexpr const char* kNotFound = "not found";
inline constexpr const char* kOutsideVendorNote = " (outside the vendor folder)";
/// Then the reason and ")".
inline constexpr const char* kNotUsableLeadIn = "not usable (";

// --- The studio component section ----------------------------------------------------------

inline constexpr const char* kStudioVendorLabel = "Studio vendor folder";
inline constexpr const char* kStudioPackageLabel = "Studio package";
inline constexpr const char* kStudioInstallLabel = "Studio install";
inline constexpr const char* kStudioInstallText = "npm, into the vendor folder";
inline constexpr const char* kStudioVersionLabel = "Studio version";
inline constexpr const char* kStudioExecutableLabel = "Studio executable";
inline constexpr const char* kManagedNote = " (managed install)";
inline constexpr const char* kElsewhereNote = " (found outside veldrin)";

// --- The host section ----------------------------------------------------------------------

inline constexpr const char* kLongPathsLabel = "Long paths";
inline constexpr const char* kLongPathsOff = "disabled";
inline constexpr const char* kCodePageLabel = "Console code page";
/// The code page when it is none of the named ones.
inline constexpr const char* kCodePageFormat = "{} (other)";
inline constexpr const char* kHomeLabel = "Home folder";
inline constexpr const char* kHomeSyncedNote = " (inside a synced folder: installs may be slow)";
inline constexpr const char* kHomePlainNote = " (ok)";
inline constexpr const char* kNpmLabel = "npm command";
/// The command, then where it came from.
inline constexpr const char* kNpmFormat = "{} (from {})";
/// A probe's error.
inline constexpr const char* kProbeErrorFormat = "unknown ({})";
/// The registry switch when it is on.
inline constexpr const char* kEnabled = "enabled";

/// The code pages a Windows console commonly reports, with their names.
struct CodePageName {
  unsigned page;
  std::string_view text;
};
inline constexpr std::array<CodePageName, 4> kCodePageNames = {{
    {936, "936 (Simplified Chinese, GBK)"},
    {437, "437 (US, OEM)"},
    {1252, "1252 (Western European)"},
    {65001, "65001 (UTF-8)"},
}};

}  // namespace veldrin::doctor
