#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace veldrin::client {

/// The file tried first in the working folder, before ".env".
inline constexpr const char* kDotEnvFileName = ".veldrin.env";

/// Finds at most one environment file (VELDRIN_ENV_FILE; else the working folder's
/// ".veldrin.env" or ".env"; else ".env" beside the executable or in its parent folder) and
/// applies it. Never fails.
void LoadDotEnv();

/// Adds the KEY=VALUE lines of one file to the process environment. A variable that is already
/// set, even to the empty text, is kept; a key that names a program to run is skipped. Never fails.
void ParseDotEnvFile(const std::string& path);

/// Receives one KEY=VALUE entry: the key trimmed, the value trimmed and stripped of quotes.
using DotEnvEntrySink = std::function<void(const std::string& key, const std::string& value)>;

/// Reads the entries of an environment file's text in order, without touching the environment:
/// blank lines, "#" comments and lines without "=" are skipped, and a line longer than 64 KiB with
/// its line end stops the reading.
void ParseDotEnvText(std::string_view text, const DotEnvEntrySink& entry);

/// True for variables taken from the real environment only, never from a file: those that name a
/// program the client starts (npm, the browser opener, the agents), the switches that open the
/// update check to another registry, the agent catalogue file, the CA file, the folders of the
/// login and the state, and every variable that changes what a started program loads or runs
/// (LD_*, DYLD_*, NODE_OPTIONS, NODE_PATH, npm_config_*, PYTHON*, BASH_ENV, ENV, PATH, GIT_*).
bool RealEnvironmentOnly(const std::string& key);

/// The path of the working folder's environment file when it set the variable in this process
/// (the last file applied, found in the working folder by LoadDotEnv); empty otherwise.
std::string WorkingFolderFileThatSet(const std::string& key);

}  // namespace veldrin::client
