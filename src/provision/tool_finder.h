#pragma once

#include <functional>
#include <string>
#include <vector>

#include "util/error.h"

namespace veldrin::provision {

inline constexpr const char* kFoundOnPath = "process PATH";
inline constexpr const char* kFoundInWellKnownDir = "well-known install dir";

struct FoundTool {
  std::string path;
  std::string source;  // kFoundOnPath or kFoundInWellKnownDir
};

/// Finds an executable by bare name: on the process PATH (absolute entries only), then in the
/// well-known install folders. Not found is a kNotFound error whose text holds both misses, one
/// per line. No file is opened or run.
util::Result<FoundTool> FindTool(const std::string& name);

/// The folders where Node.js version managers and package managers put their tools, rebuilt
/// from the environment on every call, in search order.
std::vector<std::string> WellKnownToolDirs();

/// The first existing candidate in `WellKnownToolDirs()`, or "".
std::string FindInWellKnownDirs(const std::string& name);

/// The first `dir/name+suffix` that is an existing non-folder entry, folders first and suffixes
/// second, or "".
std::string FindInDirs(const std::string& name, const std::vector<std::string>& dirs,
                       const std::vector<std::string>& suffixes);

/// Well-known folders from Windows folder variables, read through `lookup` (which returns "" for
/// an unset variable).
std::vector<std::string> WellKnownToolDirsFrom(
    const std::function<std::string(const std::string&)>& lookup);

}  // namespace veldrin::provision
