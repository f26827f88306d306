#pragma once

#include <memory>

#include "cli/command.h"

namespace veldrin::doctor {

/// The hidden, offline `doctor` command: the report on standard output, the reveal warning on
/// standard error. Extra arguments are ignored, and it never fails.
std::unique_ptr<cli::Command> NewDoctorCommand();

}  // namespace veldrin::doctor
