#pragma once

#include <iosfwd>
#include <string>

#include "cli/command.h"

namespace veldrin::cmd {

/// Writes the help of a command group: its description, usage, two levels of subcommands and
/// its flags, to standard output.
void RenderHelp(cli::Command& cmd);
/// The same, to a given stream.
void RenderHelpTo(cli::Command& cmd, std::ostream& out);

/// One flag's line: shorthand and name column, type word except for bools, padded to 32
/// columns, usage and the default where it says something.
std::string WriteFlagUsages(const cli::Flag& flag);
std::string LocalFlagsText(cli::Command& cmd);
std::string InheritedFlagsText(cli::Command& cmd);

}  // namespace veldrin::cmd
