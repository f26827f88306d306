#pragma once

#include <ostream>
#include <string>

#include "cli/command.h"
#include "computer/console.h"
#include "instances/calls.h"
#include "instances/records.h"
#include "platform/clock.h"

namespace veldrin::computer {

/// What a computer command's run function writes to and waits on, apart from its parser: the
/// result stream, the stream of notices and progress lines, the clock and the console.
struct CommandIo {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  const platform::Clock* clock = &platform::SystemClock();
  Console* console = nullptr;

  instances::WaitEnv Wait() const { return {clock, err}; }
  /// Prints the value through the result printer in the settings' output mode.
  void Print(const instances::Json& value) const;
};

/// The command's streams, the run's clock and the standard console.
CommandIo IoOf(cli::Command& cmd, const cli::RunContext& run);

/// POSTs the instance's action (the escaped id, then `suffix`) with no body into `reply`; a failure
/// is put behind `what`.
template <typename T>
util::Status PostInstanceAction(const util::Context& ctx, const std::string& id, const char* suffix,
                                const std::string& what, instances::Envelope<T>& reply) {
  if (auto st = instances::CallEnvelope(ctx, "POST", instances::InstancePath(id, suffix),
                                        std::nullopt, reply);
      !st) {
    return util::Wrap(st.error(), what);
  }
  return {};
}

}  // namespace veldrin::computer
