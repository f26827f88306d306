#pragma once

#include <memory>

#include "cli/command.h"

namespace veldrin::cmd {

/// Hides the session subcommands that the sign-in policy does not allow.
void HideDisallowedSessionCommands(cli::Command& root);

}  // namespace veldrin::cmd
