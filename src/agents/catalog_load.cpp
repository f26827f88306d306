/*
 * Finds and loads the catalogue. The executable's path and one environment variable give an
 * ordered list of candidate files, and the loader walks it until one decodes, then turns to the
 * built-in document and finally to the fallback. Position in the list carries meaning: index 0 is
 * the user's own choice and is read without the owner check applied to the rest.
 */
#include "agents/catalog_load.h"

#include "platform/env.h"
#include "platform/file_owner.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "provision/layout.h"
#include "settings/log.h"

namespace veldrin::agents {

std::vector<std::string> SharedFileCandidates(const std::string& executable, int levels,
                                              const SharedFileNames& names) {
  std::vector<std::string> candidates;
  std::string dir = provision::JoinPath({executable, ".."});
  for (int level = 0; level < levels; ++level) {
    candidates.push_back(provision::JoinPath({dir, "shared", names.file}));
    candidates.push_back(
        provision::JoinPath({dir, "..", names.sibling_dir, "shared", names.sibling_file}));
    dir = provision::JoinPath({dir, ".."});
  }
  return candidates;
}

std::vector<std::string> CatalogOverridePathFor(const std::optional<std::string>& executable) {
  // The slot is filled even when the variable is unset. Leaving it out would move a shared file to
  // index 0, where LoadCatalogFrom skips the owner check.
  std::vector<std::string> candidates = {platform::GetEnv(kCatalogVar)};
  if (!executable) return candidates;
  const std::vector<std::string> shared = SharedFileCandidates(
      *executable, 3, {kCatalogFileName, kCatalogSiblingDir, kCatalogSiblingFileName});
  candidates.insert(candidates.end(), shared.begin(), shared.end());
  return candidates;
}

std::vector<std::string> CatalogOverridePath() {
  auto executable = platform::ExecutablePath();
  return CatalogOverridePathFor(executable ? std::optional<std::string>(*executable)
                                           : std::nullopt);
}

AgentCatalogue LoadCatalogFrom(const std::vector<std::string>& candidates) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string& path = candidates[i];
    // Skipping here, rather than removing empty entries beforehand, keeps the indexes of the
    // others unchanged.
    if (path.empty()) continue;
    // A file found beside the executable decides what gets installed and run, so one that
    // someone else could have written is not taken; the file the user named is their choice.
    auto text = i == 0 ? platform::ReadWholeFile(path) : platform::ReadOwnerControlledFile(path);
    // A file that cannot be read, the user's own included, leaves only a debug message and the
    // search goes on.
    if (!text) {
      settings::Debugf("agent catalogue: cannot read {}: {}", path, text.error().Text());
      continue;
    }
    if (auto catalogue = DecodeCatalog(*text)) return std::move(*catalogue);
    settings::Debugf("agent catalogue: {} is not a usable catalogue; trying the next source", path);
  }
  const std::string builtin = BuiltinCatalogDocument();
  if (!builtin.empty()) {
    if (auto catalogue = DecodeCatalog(builtin)) return std::move(*catalogue);
    settings::Debugf("agent catalogue: the built-in catalogue is not usable");
  }
  return FallbackCatalog();
}

AgentCatalogue LoadCatalog() { return LoadCatalogFrom(CatalogOverridePath()); }

}  // namespace veldrin::agents
