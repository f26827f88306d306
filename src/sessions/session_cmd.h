#pragma once

#include <memory>
#include <string>

#include "cli/command.h"

namespace veldrin::sessions {

/// The refusal of a session subcommand that this login may not use.
inline constexpr const char* kGuardRefusal =
    "this login may not use this session command (ask for the \"session:write\" scope)";

/// The `session` group with its ten subcommands, their flags, argument checks and guards.
std::unique_ptr<cli::Command> NewSessionCommand();

/// Puts the guard of `word` before the subcommand's own persistent pre-run hook.
void GuardSessionSubcommand(cli::Command& cmd, const std::string& word);

}  // namespace veldrin::sessions
