#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldrin::platform {

// The product is written for a Windows console; these give each Windows name its counterpart on
// this system. The Windows values stay visible as data so the rules can be read and tested.

/// One Windows name and what stands for it here.
struct HostNamePair {
  std::string_view windows;
  std::string_view here;
};

/// Executable names: "npm.cmd" and "claude.exe" become "npm" and "claude" here.
const std::vector<HostNamePair>& ExecutableNameTable();
/// The executable name to run here for a Windows executable name.
std::string NativeExecutableName(std::string_view windows_name);

/// The platform word of npm's platform packages: "win32-x64" there, e.g. "linux-x64" here.
inline constexpr std::string_view kWindowsPlatformWord = "win32-x64";
std::string PlatformWord();

/// The build's target names, as a report shows them: "windows" and "amd64" there, the names of
/// this system ("linux"; "amd64" or "arm64") here.
inline constexpr std::string_view kWindowsTargetOS = "windows";
inline constexpr std::string_view kWindowsTargetArch = "amd64";
std::string TargetOS();
std::string TargetArch();

/// The file-name endings tried for a bare command name, in order. Windows tries its PATHEXT-style
/// endings and then the bare name; here an executable has no ending, so only the bare name.
const std::vector<std::string>& WindowsExecutableSuffixes();
const std::vector<std::string>& ExecutableSuffixes();

/// Windows folder variables and the variable that plays each role here; an empty counterpart
/// means this system has no such folder.
const std::vector<HostNamePair>& FolderVariableTable();
/// The folder that a Windows folder variable names on this system, when its counterpart is set
/// and not empty.
std::optional<std::string> HostFolder(std::string_view windows_variable);

}  // namespace veldrin::platform
