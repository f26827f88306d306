#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "shell/build_info.h"
#include "util/error.h"

namespace veldrin::cmd {

/// Builds a command group; nullptr is a defect that stops the start-up.
using CommandConstructor = std::function<std::unique_ptr<cli::Command>()>;

struct CommandEntry {
  std::string name;
  CommandConstructor new_command;
};

/// The process-wide registry, in registration order.
std::vector<CommandEntry>& CommandRegistry();

/// Adds an entry; a name registered before keeps its first constructor.
void RegisterCommand(const std::string& name, CommandConstructor ctor);

/// Registers every command group of the client, in the table's order. Runs once, before the entry.
void RegisterClientCommands();

/// Adds to the root the registered groups that the build enables and the active site offers, after
/// checking that the registry and the build's command set agree. With `only` naming one of those
/// groups, that group alone is constructed: a command line that names its group needs no other.
util::Status AddRegisteredCommands(cli::Command& root, const shell::BuildInfo& info,
                                   const std::string& only = "");

/// Wraps a constructor so the group refuses to run unless the scope is enabled; the group's own
/// persistent pre-run hook runs after the check.
CommandConstructor ScopeGuard(const std::string& scope, CommandConstructor ctor);

/// The `version` command.
std::unique_ptr<cli::Command> NewVersionCommand();

/// Writes the version line and a line end.
void PrintVersion(std::ostream& out);

}  // namespace veldrin::cmd
