#include "provision/tool_finder.h"

#include <functional>

#include "platform/files.h"
#include "platform/host_names.h"
#include "platform/process.h"
#include "provision/layout.h"

namespace veldrin::provision {
namespace {

struct WellKnownRow {
  const char* variable;  // a Windows folder variable
  std::vector<std::string_view> parts;
};

// Rows in search order; each names the folder variable it sits under.
const std::vector<WellKnownRow>& Rows() {
  static const std::vector<WellKnownRow> rows = {
      {"APPDATA", {"npm"}},
      {"LOCALAPPDATA", {"Programs", "nodejs"}},
      {"LOCALAPPDATA", {"Volta", "bin"}},
      {"LOCALAPPDATA", {"Microsoft", "WinGet", "Links"}},
      {"USERPROFILE", {".bun", "bin"}},
      {"USERPROFILE", {".cargo", "bin"}},
      {"USERPROFILE", {".deno", "bin"}},
      {"USERPROFILE", {"scoop", "shims"}},
      {"USERPROFILE", {"scoop", "apps", "nodejs", "current"}},
      {"ProgramFiles", {"nodejs"}},
      {"ProgramFiles(x86)", {"nodejs"}},
      {"ProgramW6432", {"nodejs"}},
      {"ProgramData", {"chocolatey", "bin"}},
  };
  return rows;
}

// A symbolic link (a shim, typically) counts by what it points at.
bool IsExistingFile(const std::string& path) {
  auto info = platform::StatFollowingLinks(path);
  return info && !info->is_dir;
}

}  // namespace

std::vector<std::string> WellKnownToolDirsFrom(
    const std::function<std::string(const std::string&)>& lookup) {
  std::vector<std::string> dirs;
  std::string last_variable;
  std::string base;
  for (const WellKnownRow& row : Rows()) {
    if (row.variable != last_variable) {
      // Each variable is read once for all of its rows.
      last_variable = row.variable;
      base = lookup(row.variable);
    }
    if (base.empty()) continue;
    std::string dir = base;
    for (std::string_view part : row.parts) dir += "/" + std::string(part);
    dir = CleanPath(dir);
    if (!dir.empty()) dirs.push_back(dir);
  }
  return dirs;
}

std::vector<std::string> WellKnownToolDirs() {
  return WellKnownToolDirsFrom(
      [](const std::string& variable) { return platform::HostFolder(variable).value_or(""); });
}

std::string FindInDirs(const std::string& name, const std::vector<std::string>& dirs,
                       const std::vector<std::string>& suffixes) {
  for (const std::string& dir : dirs) {
    for (const std::string& suffix : suffixes) {
      std::string candidate = dir;
      candidate.append("/").append(name).append(suffix);
      if (IsExistingFile(candidate)) return candidate;
    }
  }
  return "";
}

std::string FindInWellKnownDirs(const std::string& name) {
  return FindInDirs(name, WellKnownToolDirs(), platform::ExecutableSuffixes());
}

util::Result<FoundTool> FindTool(const std::string& name) {
  if (name.empty())
    return util::FailKind(util::ErrorKind::kInvalidArgument, "find tool: empty name");
  auto on_path = platform::LookPath(name);
  if (on_path) return FoundTool{*on_path, kFoundOnPath};
  std::string found = FindInWellKnownDirs(name);
  if (!found.empty()) return FoundTool{found, kFoundInWellKnownDir};
  const std::string path_miss = on_path.error().Wrap("look for " + name + " on PATH").Text();
  const std::string dirs_miss = name + ": not found in the well-known install folders";
  return util::FailKind(util::ErrorKind::kNotFound, "{}\n{}", path_miss, dirs_miss);
}

}  // namespace veldrin::provision
