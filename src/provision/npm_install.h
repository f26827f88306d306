#pragma once

#include <string>
#include <vector>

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
};

/// Installs the package into a fresh staging folder beside target_dir under a spinner, and swaps
/// it into place only when npm succeeded. Cancelling the context stops npm and its children and
/// removes the staging folder.
util::Status NpmInstall(const util::Context& ctx, const NpmInstallSpec& spec);

/// The package spec npm is given: package, or package "@" version without a leading "@".
std::string PackageSpec(const std::string& package, const std::string& version);

/// The environment for npm: every entry except the npm settings that would move or redirect the
/// install (matched without regard to case). Order is kept.
std::vector<std::string> NpmChildEnv(const std::vector<std::string>& environment);

}  // namespace veldrin::provision
