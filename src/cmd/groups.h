#pragma once

#include <memory>

#include "cli/command.h"

namespace veldrin::cmd {

// The groups whose subsystems are still to come, as the registry adds them. Each returns a new
// command object.
std::unique_ptr<cli::Command> NewDoctorCmd();
std::unique_ptr<cli::Command> NewCodeCommand();
std::unique_ptr<cli::Command> NewComputerCmd();
std::unique_ptr<cli::Command> NewDriveCmd();
std::unique_ptr<cli::Command> NewPageCmd();
std::unique_ptr<cli::Command> NewSessionCmd();
std::unique_ptr<cli::Command> NewStudioCommand();

/// Hides the session subcommands that the sign-in policy does not allow.
void hideDisallowedSessionCommands(cli::Command& root);

}  // namespace veldrin::cmd
