#pragma once

#include <memory>

#include "cli/command.h"

namespace veldrin::cmd {

// The groups whose subsystems are still to come, as the registry adds them. Each returns a new
// command object.
std::unique_ptr<cli::Command> NewDoctorCommand();

/// Hides the session subcommands that the sign-in policy does not allow.
void HideDisallowedSessionCommands(cli::Command& root);

}  // namespace veldrin::cmd
