#pragma once

#include <ostream>

#include "cli/command.h"
#include "platform/clock.h"
#include "sessions/records.h"

namespace veldrin::sessions {

/// What a session command's run function writes to and waits on, apart from its parser.
struct SessionIo {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  const platform::Clock* clock = &platform::SystemClock();

  /// Prints the value through the result printer in the settings' output mode: a record (`Json`)
  /// in its declared order, a generic value with sorted keys and, for an object, as a table.
  void Print(const Json& value) const;
  void Print(const nlohmann::json& value) const;
};

/// The command's streams and the run's clock.
SessionIo IoOf(cli::Command& cmd, const cli::RunContext& run);

}  // namespace veldrin::sessions
