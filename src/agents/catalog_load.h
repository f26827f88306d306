#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/catalog.h"

namespace veldrin::agents {

/// Names a catalogue file that replaces every other source. Read from the real environment only,
/// never from an environment file, since the catalogue decides which package is installed and run.
inline constexpr const char* kCatalogVar = "VELDRIN_CATALOG";
/// The file looked for in "shared" beside the executable and above it.
inline constexpr const char* kCatalogFileName = "veldrin-agents.yaml";
/// The sibling folder of those folders, and the file in its "shared" folder.
inline constexpr const char* kCatalogSiblingDir = "veldrin-catalog";
inline constexpr const char* kCatalogSiblingFileName = "agents.yaml";

/// A file the client's own distribution may carry beside its executable: `file` in a "shared"
/// folder, and `sibling_file` in the "shared" folder of the package folder `sibling_dir` beside it.
struct SharedFileNames {
  std::string_view file;
  std::string_view sibling_dir;
  std::string_view sibling_file;
};
/// For the executable's folder and each of its next `levels` - 1 parents, in that order, the two
/// places of the file in it and beside it, cleaned.
std::vector<std::string> SharedFileCandidates(const std::string& executable, int levels,
                                              const SharedFileNames& names);

/// The candidate catalogue files in the order they are tried: the value of VELDRIN_CATALOG
/// (always first, empty when unset); then for the executable's folder, its parent and its
/// grandparent, "shared/veldrin-agents.yaml" in it and "../veldrin-catalog/shared/agents.yaml"
/// beside it, cleaned. At most seven; only the first when the executable's path is unknown.
std::vector<std::string> CatalogOverridePath();
/// The same list for an executable at the given path (none: unknown).
std::vector<std::string> CatalogOverridePathFor(const std::optional<std::string>& executable);

/// The catalogue from the first usable source: a candidate file, the built-in document, the
/// fallback catalogue. Never fails and caches nothing: every call reads and decodes again.
AgentCatalogue LoadCatalog();
/// LoadCatalog over the given candidates. The first is the file the user named and is read as
/// named; every other is read only when only its owner (this user or root) can change it.
AgentCatalogue LoadCatalogFrom(const std::vector<std::string>& candidates);

/// One YAML document decoded, migrated to version 3 and normalised; none when it is unusable
/// (it does not decode, has no "agents" mapping, or has a version other than 0 to 3). A mapping
/// that repeats a key does not decode.
std::optional<AgentCatalogue> DecodeCatalog(std::string_view yaml);

/// The catalogue the program carries, with the npm registry of the build.
std::string BuiltinCatalogDocument();

}  // namespace veldrin::agents
