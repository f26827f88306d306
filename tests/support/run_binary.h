#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veldrin::testing {

struct RunResult {
  int exit_code = -1;  // the exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct RunOptions {
  /// Variables to set (a value) or remove (none) on top of the test's own environment.
  std::map<std::string, std::optional<std::string>> env;
  /// Start from an empty environment instead of the test's own (PATH is kept).
  bool clean_env = false;
  std::string working_dir;
  std::string stdin_data;
  /// Kill the child after this many seconds.
  int timeout_seconds = 60;
};

/// The "NAME=value" entries a program run with the options gets.
std::vector<std::string> ProgramEnvironment(const RunOptions& options);

/// Runs a program with arguments (argv[0] is `program`) and captures its output.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

/// A pid that belonged to a process of ours that has exited and been reaped.
int DeadPid();

/// The veldrin binary of this build.
std::string VeldrinBinary();

/// Running veldrin as a user whose home is the folder: a clean environment, the home as working
/// folder, HOME, VELDRIN_CONFIG_DIR and VELDRIN_HOME below it. Tests add what they need.
RunOptions HomeRunOptions(const std::string& home);
/// HomeRunOptions for a user signed in with the token "user-token" against the platform at
/// `base_url` on site "sg", with no update check and no site question, and the command group
/// `scope` switched on (VELDRIN_SCOPE_<scope>; none when empty).
RunOptions SignedInRunOptions(const std::string& home, const std::string& base_url,
                              const std::string& scope);

}  // namespace veldrin::testing
