#pragma once

#include <map>
#include <string>

namespace veldrin::shell {

/// The name of an edition of the client.
using EditionName = std::string;

/// Where the client's own package is published, and whether it may look for updates.
struct UpgradeSource {
  std::string npm_package_name;
  std::string default_registry;
  bool self_upgrade_disabled = false;
};

/// The sign-in methods a build offers.
struct LoginOffer {
  std::map<std::string, bool> login_methods;
  std::string login_text;
};

struct EditionNotes {
  std::string edition_note;
};

/// What this build of the client is: its edition, the package the update check looks up, the
/// sign-in methods, the top-level command groups it must contain and whether a regional site may be
/// chosen. The nested records are bases so their fields read as the build's own.
struct BuildInfo : UpgradeSource, LoginOffer, EditionNotes {
  EditionName edition;
  std::string edition_title;
  std::string version_suffix;
  bool edition_switch = false;
  std::map<std::string, bool> enabled_commands;
  bool site_selection_enabled = false;

  /// The displayed version: the version, with the suffix and build stamp where they apply.
  std::string VersionString(const std::string& version, const std::string& stamp) const;
  /// "veldrin <version> (<edition>; commit <commit>; built <time>)", without a line end.
  std::string FullVersionLine(const std::string& version, const std::string& commit,
                              const std::string& build_time) const;
  /// True when the URL has the registry's scheme, host and port (path and user not compared).
  bool MatchesRegistry(const std::string& url) const;
  /// True when login_methods holds the method with true.
  bool AllowsLogin(const std::string& method) const;
  /// True when the build contains the top-level command group.
  bool HasSubcommand(const std::string& name) const;
};

/// The compact build stamp of a build time: its UTC time as "20060102150405" when it parses as
/// RFC 3339, else the text without "-", ":" and " ", else "unknown".
std::string BuildStamp(const std::string& build_time);

/// Registers an edition; a second one with the same edition is ignored.
void RegisterBuildInfo(const BuildInfo& info);

/// The one registered edition, chosen on first use. No edition or several stop the program: that
/// is a defect of the build.
BuildInfo CurrentBuildInfo();

/// The edition of this build, registered before the entry runs.
BuildInfo PublicEdition();

/// The version line of this build: FullVersionLine of the current edition with the build texts.
std::string CurrentVersionLine();
/// The displayed version of this build.
std::string CurrentVersionString();
/// The User-Agent of every request of this build: "veldrin/<client version>".
std::string UserAgent();

}  // namespace veldrin::shell
