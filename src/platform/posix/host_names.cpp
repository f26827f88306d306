/*
 * Translates Windows names of programs and folder variables into their counterparts on this host,
 * and names the host's system and processor. The lookups scan small static tables built on first
 * use and returned by reference. The processor words start from MachineName, which asks uname anew
 * on each call.
 */
#include "platform/host_names.h"

#include <sys/utsname.h>

#include <optional>
#include <string>

#include "platform/env.h"

namespace veldrin::platform {
namespace {

// The machine's hardware name, both spellings of 64-bit ARM as "arm64"; none when uname fails.
std::optional<std::string> MachineName() {
  struct utsname u;
  if (::uname(&u) != 0) return std::nullopt;
  std::string machine = u.machine;
  if (machine == "aarch64") machine = "arm64";
  return machine;
}

}  // namespace

const std::vector<HostNamePair>& ExecutableNameTable() {
  static const std::vector<HostNamePair> table = {
      {"npm.cmd", "npm"},       {"npx.cmd", "npx"},           {"node.exe", "node"},
      {"claude.exe", "claude"}, {"opencode.exe", "opencode"},
  };
  return table;
}

// The table is tried first, then one known suffix is cut: "tool.exe" gives "tool", and "a.cmd.exe"
// gives "a.cmd". Comparison is case-sensitive, so "TOOL.EXE" comes back unchanged.
std::string NativeExecutableName(std::string_view windows_name) {
  for (const auto& pair : ExecutableNameTable()) {
    if (pair.windows == windows_name) return std::string(pair.here);
  }
  for (std::string_view suffix : {".exe", ".cmd", ".bat"}) {
    // Strictly longer, so that a name consisting of just ".exe" is not cut down to nothing.
    if (windows_name.size() > suffix.size() &&
        windows_name.substr(windows_name.size() - suffix.size()) == suffix) {
      return std::string(windows_name.substr(0, windows_name.size() - suffix.size()));
    }
  }
  return std::string(windows_name);
}

std::string PlatformWord() {
  const std::optional<std::string> machine = MachineName();
  // An empty optional compares unequal to "arm64", so a failed uname gives "linux-x64", as does
  // any other machine name.
  return machine == "arm64" ? "linux-arm64" : "linux-x64";
}

std::string TargetOS() { return "linux"; }

std::string TargetArch() {
  const std::optional<std::string> machine = MachineName();
  if (!machine) return "unknown";
  // Only this name is respelled here; "arm64" was already settled by MachineName, and others such
  // as "riscv64" pass through as uname gives them.
  if (*machine == "x86_64") return "amd64";
  return *machine;
}

const std::vector<std::string>& WindowsExecutableSuffixes() {
  static const std::vector<std::string> suffixes = {".exe", ".cmd", ".bat", ""};
  return suffixes;
}

const std::vector<std::string>& ExecutableSuffixes() {
  static const std::vector<std::string> suffixes = {""};
  return suffixes;
}

const std::vector<HostNamePair>& FolderVariableTable() {
  // Roaming and local application data map to the XDG data and configuration homes; the user's
  // profile is the home folder; the program-files folders have no per-variable counterpart.
  static const std::vector<HostNamePair> table = {
      {"APPDATA", "XDG_CONFIG_HOME"},
      {"LOCALAPPDATA", "XDG_DATA_HOME"},
      {"USERPROFILE", "HOME"},
      {"ProgramFiles", ""},
      {"ProgramFiles(x86)", ""},
      {"ProgramW6432", ""},
      {"ProgramData", ""},
  };
  return table;
}

// "APPDATA" yields the value of XDG_CONFIG_HOME. No default folder is filled in: an unknown
// variable, a pair without a name for this host and an empty value all give none. The match is
// exact, case included.
std::optional<std::string> HostFolder(std::string_view windows_variable) {
  for (const auto& pair : FolderVariableTable()) {
    if (pair.windows != windows_variable) continue;
    if (pair.here.empty()) return std::nullopt;
    std::string value = GetEnv(std::string(pair.here));
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace veldrin::platform
