#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace veldrin::provision {

/// The lexical clean of a path: doubled separators and "." elements dropped, ".." resolved
/// against the element before it, no trailing separator except for the root; "" cleans to ".".
std::string CleanPath(std::string_view path);
/// The parts joined with "/" and cleaned; empty parts are skipped, and all parts empty give "".
std::string JoinPath(std::initializer_list<std::string_view> parts);

/// The base folder: VELDRIN_HOME unchanged when not empty, else the home folder joined with
/// ".veldrin", else "" (every path below is then relative to the working folder). Read anew on
/// every call.
std::string BaseDir();
/// base/logs, created (mode 0700, with missing ancestors) on every call; a failure is ignored.
std::string LogDir();

/// The vendor folder of the vendor-cache agent "claude".
std::string ClaudeVendorDir();
/// Older vendor folders that the vendor-cache agent's installer clears once.
std::vector<std::string> VendorRootDir();
std::string ClaudeLockPath();
std::string ClaudeUpdateStatePath();
/// A text file holding the path of the agent's current executable.
std::string ClaudeVendorFilePath();
/// The agent's consent marker, under base/state so that removing the vendor folder keeps it.
std::string ClaudeStatePath();

/// The vendor folder of the pinned npm agent "opencode".
std::string OpencodeVendorDir();
std::string OpencodeLockPath();
std::string OpencodeVendorFilePath();
std::string OpencodeStatePath();
/// A folder the launcher creates (mode 0700) and hands to the pinned npm agent.
std::string SharedVendorPath();

/// The vendor folder of the studio component.
std::string ManagedPackageVendorDir();
std::string ManagedPackageLockPath();
std::string ManagedPackageStatePath();
std::string ManagedPackageVendorFilePath();

}  // namespace veldrin::provision
