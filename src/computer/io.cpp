#include "computer/io.h"

#include "settings/settings.h"
#include "shell/printer.h"
#include "shell/services.h"

namespace veldrin::computer {

void CommandIo::Print(const instances::Json& value) const {
  shell::PrintResultTo(*out, *err, settings::Settings().output_mode, value);
}

CommandIo IoOf(cli::Command& cmd, const cli::RunContext& run) {
  CommandIo io;
  io.out = &cmd.OutOrStdout();
  io.err = &cmd.ErrOrStderr();
  if (run.services != nullptr) io.clock = shell::ServicesOf(run).clock;
  io.console = &StdConsole();
  return io;
}

}  // namespace veldrin::computer
