#pragma once

#include <memory>

#include "cli/command.h"

namespace veldrin::cmd {

// The constructors of the command groups the registry adds. Each returns a new command object.
std::unique_ptr<cli::Command> NewDoctorCmd();
std::unique_ptr<cli::Command> NewEndpointConfigCmd();
std::unique_ptr<cli::Command> NewCodeCommand();
std::unique_ptr<cli::Command> NewComputerCmd();
std::unique_ptr<cli::Command> NewDriveCmd();
std::unique_ptr<cli::Command> NewLoginCmd();
std::unique_ptr<cli::Command> NewLogoutCmd();
std::unique_ptr<cli::Command> NewPageCmd();
std::unique_ptr<cli::Command> NewSessionCmd();
std::unique_ptr<cli::Command> NewSiteCommand();
std::unique_ptr<cli::Command> NewStudioCommand();
std::unique_ptr<cli::Command> NewUpgradeCmd();
std::unique_ptr<cli::Command> NewUserCmd();

/// Hides the session subcommands that the sign-in policy does not allow.
void hideDisallowedSessionCommands(cli::Command& root);

}  // namespace veldrin::cmd
