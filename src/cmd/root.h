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
/// the entry prints after "Error:" and ends with status 2. Given the command line, the tree holds
/// only the group the line names (see `GroupNamedBy`); without it, every group.
util::Result<std::unique_ptr<cli::Command>> NewRootCommand(
    const shell::BuildInfo& info, const std::vector<std::string>& words = {});

/// The top-level group a command line reaches, as the root's flags let it be read before any
/// group exists: the first command word, or for a completion request the first word before the
/// one being completed. Empty when the line needs the whole tree: no command word, or a first
/// word still being completed.
std::string GroupNamedBy(cli::Command& root, const std::vector<std::string>& words);

/// True for "help", the completion callback, and commands under an "offline" = "true" annotation.
bool HasOfflineAnnotation(const cli::Command* cmd);

/// The name of the top-level group a command belongs to; empty for the root or no command.
std::string TopLevelCommandName(const cli::Command& root, const cli::Command* cmd);

/// The entry after the build information is registered: turns the words (without the program
/// name) into one command run and returns the exit status.
int RunEntry(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace veldrin::cmd
