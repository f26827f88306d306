#include "sessions/io.h"

#include "settings/settings.h"
#include "shell/printer.h"
#include "shell/services.h"

namespace veldrin::sessions {

void SessionIo::Print(const Json& value) const {
  shell::PrintResultTo(*out, *err, settings::Settings().output_mode, value);
}

void SessionIo::Print(const nlohmann::json& value) const {
  shell::PrintResultTo(*out, *err, settings::Settings().output_mode, value);
}

SessionIo IoOf(cli::Command& cmd, const cli::RunContext& run) {
  SessionIo io;
  io.out = &cmd.OutOrStdout();
  io.err = &cmd.ErrOrStderr();
  if (run.services != nullptr) io.clock = shell::ServicesOf(run).clock;
  return io;
}

}  // namespace veldrin::sessions
