#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "shell/build_info.h"
#include "util/error.h"

namespace veldrin::cmd {

/// The value of a flag in the raw words ("--site cn" or "--site=cn"), empty when absent; "--"
/// ends the search and the first match wins.
std::string FindFlagValue(const std::vector<std::string>& words, const std::string& flag);

/// The root command with its persistent flags, the registered groups, the initializer, the root
/// pre-run step and the help hook. A registry that disagrees with the build is an error, which
/// the entry prints after "Error:" and ends with status 2.
util::Result<std::unique_ptr<cli::Command>> NewRootCommand(const shell::BuildInfo& info);

/// True for "help", the completion callback, and commands under an "offline" = "true" annotation.
bool HasOfflineAnnotation(const cli::Command* cmd);

/// The name of the top-level group a command belongs to; empty for the root or no command.
std::string TopLevelCommandName(const cli::Command& root, const cli::Command* cmd);

/// The entry after the build information is registered: turns the words (without the program
/// name) into one command run and returns the exit status.
int RunEntry(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace veldrin::cmd
