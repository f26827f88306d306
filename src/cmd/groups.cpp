#include "cmd/groups.h"

#include <fmt/format.h>

#include "client/guards.h"

namespace veldrin::cmd {
namespace {

// Groups whose subsystem has not been built yet stand in with their word, flags and subcommands,
// and an action that says so.
cli::RunFunc NotAvailableYet(std::string path) {
  return [path = std::move(path)](cli::Command&, const cli::Args&,
                                  const cli::RunContext&) -> util::Status {
    return util::Failf("\"veldrin {}\" is not available in this build yet", path);
  };
}

std::unique_ptr<cli::Command> Placeholder(const std::string& use, const std::string& short_desc,
                                          const std::string& path) {
  auto cmd = std::make_unique<cli::Command>(use, short_desc);
  cmd->run = NotAvailableYet(path);
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewDoctorCommand() {
  auto cmd = Placeholder("doctor", "Check the installation and configuration", "doctor");
  cmd->hidden = true;
  cmd->annotations["offline"] = "true";
  return cmd;
}

void HideDisallowedSessionCommands(cli::Command& root) {
  cli::Command* session = root.Lookup({"session"});
  if (session == nullptr) return;
  for (cli::Command* sub : session->Commands()) sub->hidden = !client::GuardCommand(sub->Name());
}

}  // namespace veldrin::cmd
