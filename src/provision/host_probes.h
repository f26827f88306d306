#pragma once

#include <cstdint>
#include <string>

#include "platform/process.h"
#include "util/error.h"

namespace veldrin::provision {

/// The npm override, read from the real environment only.
inline constexpr const char* kNpmVar = "VELDRIN_NPM";

struct NpmChoice {
  std::string command;  // a command name (searched on PATH when started) or a path
  std::string source;   // "default", or where the override came from
};

/// VELDRIN_NPM unchanged when set and not empty; else the platform's npm ("npm.cmd" on Windows,
/// "npm" here) with the source "default". Nothing is searched or checked.
NpmChoice NpmCommand();

/// The console break event to the child's process group (SIGINT to the group here); when that is
/// refused, the child is killed and the kill's result returned.
util::Status InterruptChild(platform::ChildProcess& child);

/// Whether the machine-wide long-path switch is set to a non-zero number. A value that does not
/// exist reads as false without an error.
util::Result<bool> ReadRegistryInt();

/// The console's code page (65001 for UTF-8).
util::Result<uint32_t> ConsoleCodePage();

/// True when the path (the home folder when empty) contains, in any letter case, the name of a
/// folder kept in sync by a cloud storage client.
bool PathHasMarker(const std::string& path);

}  // namespace veldrin::provision
