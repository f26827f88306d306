#pragma once

#include <memory>
#include <set>
#include <string>

#include "cli/command.h"

namespace veldrin::computer {

/// The subcommands left out of help and completion; each still runs by name.
const std::set<std::string>& HiddenComputerCommands();

/// The `computer` group with its subcommands and its agent-token pre-run step.
std::unique_ptr<cli::Command> NewComputerCommand();

}  // namespace veldrin::computer
