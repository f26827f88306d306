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

std::unique_ptr<cli::Command> NewCodeCommand() {
  auto cmd =
      Placeholder("code [-- agent arguments]", "Run a local coding agent on the gateway", "code");
  cmd->silence_errors = true;
  cmd->silence_usage = true;
  cmd->disable_flags_in_use_line = true;
  cmd->PersistentFlags().String("agent", "a", "claude", "agent to launch, one of: claude");
  cmd->PersistentFlags().String("model", "m", "", "model id, or raw:<model> for a model text");
  cmd->PersistentFlags().String("smaller-model", "s", "", "small (secondary) model");
  cmd->PersistentFlags().String("effort", "", "", "reasoning-effort level");
  auto upgrade = Placeholder("upgrade", "Install or upgrade the agent", "code upgrade");
  upgrade->Flags().Bool("check", "", false, "only report whether an upgrade is available");
  cmd->AddCommand(std::move(upgrade));
  cmd->AddCommand(Placeholder("reset", "Remove the agent's local installation", "code reset"));
  cmd->AddCommand(Placeholder("agents", "List the agents", "code agents"));
  cmd->AddCommand(Placeholder("models", "List the models of an agent", "code models"));
  return cmd;
}

std::unique_ptr<cli::Command> NewDriveCommand() {
  return Placeholder("drive", "Manage the files of your drive", "drive");
}

std::unique_ptr<cli::Command> NewPageCommand() {
  auto cmd = Placeholder("page", "Manage your pages", "page");
  cmd->long_desc = "Create, publish and inspect the pages of your account.";
  return cmd;
}

std::unique_ptr<cli::Command> NewStudioCommand() {
  auto cmd = Placeholder("studio [arguments]", "Run the studio component", "studio");
  cmd->disable_flag_parsing = true;
  cmd->args = cli::ArbitraryArgs();
  return cmd;
}

void HideDisallowedSessionCommands(cli::Command& root) {
  cli::Command* session = root.Lookup({"session"});
  if (session == nullptr) return;
  for (cli::Command* sub : session->Commands()) sub->hidden = !client::GuardCommand(sub->Name());
}

}  // namespace veldrin::cmd
