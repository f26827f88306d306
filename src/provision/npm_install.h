#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "provision/folder_swap.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::provision {

/// What one npm install puts where.
struct NpmInstallSpec {
  std::string label;           // display name, for the spinner, the debug line and errors
  std::string target_dir;      // the component's vendor folder, npm's install location
  std::string staging_prefix;  // name prefix of the component's staging folders beside target_dir
  std::string package;         // npm package name
  std::string version;         // "1.17.7", "@latest", or empty; one leading "@" is ignored
  std::string registry;        // registry address given to npm
  std::string executable_record;  // removed after a successful install; may be empty
  /// npm runs no package's install scripts: only the files it unpacks reach the folder.
  bool ignore_scripts = false;
  /// How the sweep before the install spares another install's staging folder.
  StagingRule staging_rule = StagingRule::kMarkerRecent;
  /// When set, the debug log and the success line show what it returns (the version now
  /// installed).
  std::function<std::string()> installed_version;
};

/// Installs the package into a fresh staging folder beside target_dir under a spinner, and swaps
/// it into place only when npm succeeded. Cancelling the context stops npm and its children and
/// removes the staging folder. The package, registry and version are checked first
/// (CheckNpmInstallSpec): a refused value fails before anything is touched.
util::Status NpmInstall(const util::Context& ctx, const NpmInstallSpec& spec);

/// npm's rules for a package name: 1 to 214 characters of lower-case letters, digits and "-._~",
/// with an optional "@scope/" part of the same characters; neither part begins with "." or "_".
bool ValidNpmPackageName(std::string_view name);
/// A registry npm may be pointed at: an https URL with a host, or http on a loopback host
/// (localhost, 127.0.0.1, ::1).
util::Status CheckNpmRegistry(std::string_view registry);
/// A version npm may be given, after one leading "@": empty, "latest", or a strict semantic
/// version (no "v", no white space). A range, a tag of another name or a file spec is refused.
util::Status CheckNpmVersion(std::string_view version);
/// The three checks above for one install, each error naming the value.
util::Status CheckNpmInstallSpec(const NpmInstallSpec& spec);

/// The package spec npm is given: package, or package "@" version without a leading "@".
std::string PackageSpec(const std::string& package, const std::string& version);

/// The environment for npm: every entry except the npm settings that would move or redirect the
/// install (matched without regard to case). Order is kept.
std::vector<std::string> NpmChildEnv(const std::vector<std::string>& environment);

}  // namespace veldrin::provision
