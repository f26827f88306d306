#include "doctor/doctor_cmd.h"

#include "doctor/names.h"
#include "doctor/report.h"
#include "shell/services.h"

namespace veldrin::doctor {

std::unique_ptr<cli::Command> NewDoctorCommand() {
  auto cmd = std::make_unique<cli::Command>(kCommandWord, kCommandDescription);
  cmd->hidden = true;
  cmd->annotations["offline"] = "true";
  cmd->args = cli::ArbitraryArgs();
  cmd->Flags().Bool(kRevealFlag, "", false, kRevealUsage);
  cmd->run = [](cli::Command& self, const cli::Args&, const cli::RunContext& run) -> util::Status {
    const shell::Services& services = shell::ServicesOf(run);
    ReportOptions options{services.build, self.Flags().BoolValue(kRevealFlag), services.clock,
                          run.ctx};
    DoctorRun(options, self.OutOrStdout(), self.ErrOrStderr());
    return {};
  };
  return cmd;
}

}  // namespace veldrin::doctor
