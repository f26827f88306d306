/*
 * Defines the "code" command with its subcommands and carries out two of them, upgrade and reset.
 * The agent is chosen by a persistent flag declared on the parent, which the subcommands look up
 * instead of declaring their own. That flag starts with an empty default and an unfinished usage
 * text; both are completed from the catalogue when the command's flags are prepared. The run
 * handlers only collect flag values and pass them on, so the results come from the functions they
 * call.
 */
#include "agents/code_cmd.h"

#include <fmt/format.h>

#include "agents/catalog_load.h"
#include "agents/launch.h"
#include "agents/listings.h"
#include "agents/lookups.h"
#include "installers/claude.h"
#include "installers/upgrade_worker.h"
#include "provision/installer.h"
#include "settings/log.h"
#include "shell/services.h"
#include "util/strings.h"

namespace veldrin::agents {
namespace {

std::unique_ptr<cli::Command> NewUpgradeCommand() {
  auto cmd = std::make_unique<cli::Command>("upgrade", "Install or upgrade the agent");
  cmd->long_desc =
      "Installs the latest version of the agent chosen with --agent, or upgrades it; with --check "
      "it only reports whether that would change anything.";
  cmd->Flags().Bool("check", "", false, "only report whether an upgrade is available");
  cmd->run = [](cli::Command& self, const cli::Args&, const cli::RunContext& run) {
    // "check" is this command's own flag, while the agent name comes from the parent's, which is
    // why the two are read in different ways.
    return RunCodeUpgrade(run.ctx, AgentInstallerName(self), self.Flags().BoolValue("check"),
                          self.OutOrStdout());
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewResetCommand() {
  auto cmd = std::make_unique<cli::Command>("reset", "Remove the agent's local installation");
  cmd->run = [](cli::Command& self, const cli::Args&, const cli::RunContext& run) {
    return RunCodeReset(run.ctx, AgentInstallerName(self));
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewAgentsCommand() {
  auto cmd = std::make_unique<cli::Command>("agents", "List the agents");
  cmd->Flags().Bool("json", "", false, "print JSON instead of a table");
  cmd->run = [](cli::Command& self, const cli::Args&, const cli::RunContext&) {
    return RunCodeAgents({.json = self.Flags().BoolValue("json")}, self.OutOrStdout());
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewModelsCommand() {
  auto cmd = std::make_unique<cli::Command>("models", "List the models of an agent");
  cmd->long_desc =
      "Lists the models of the agent chosen with --agent (the catalogue's default agent when it "
      "is not given), with the default and the small model marked.";
  cmd->Flags().Bool("json", "", false, "print JSON instead of a table");
  cmd->run = [](cli::Command& self, const cli::Args&, const cli::RunContext&) {
    // LookupFlag gives null when no "agent" flag can be found from this command; the listing then
    // uses its own fallback name.
    const cli::Flag* agent = self.LookupFlag("agent");
    return RunCodeModels({.agent = agent == nullptr ? kModelsFallbackAgent : agent->StringValue(),
                          .json = self.Flags().BoolValue("json")},
                         self.OutOrStdout());
  };
  return cmd;
}

}  // namespace

// Falls back to the claude installer only when the flag does not exist. A flag that exists is used
// with its current value, whether typed or the default taken from the catalogue.
std::string AgentInstallerName(cli::Command& cmd) {
  const cli::Flag* flag = cmd.LookupFlag("agent");
  return flag == nullptr ? installers::kClaudeName : flag->StringValue();
}

util::Status RunCodeUpgrade(const util::Context& ctx, const std::string& agent, bool check,
                            std::ostream& out) {
  VELDRIN_TRY_ASSIGN(const AgentTarget target, FindAgentTarget(agent));
  // Borrowed from target, which has to stay alive for as long as the pointer is used.
  provision::AgentInstaller* installer = target.installer.get();
  // An installer with a message of its own ends the command here with success. The check flag is
  // not consulted and nothing is installed.
  if (const std::string message = installer->UpgradeMessage(); !message.empty()) {
    out << message << "\n";
    return {};
  }
  // Reached only when the installer has no message. Just the claude agent has an update path here;
  // every other name gets the error below.
  if (agent == installers::kClaudeName) return installers::EnsureAgentUpdated(ctx, check, out);
  return util::Failf("agent \"{}\" cannot be upgraded from here", agent);
}

util::Status RunCodeReset(const util::Context& ctx, const std::string& agent) {
  VELDRIN_TRY_ASSIGN(const AgentTarget target, FindAgentTarget(agent));
  provision::AgentInstaller* installer = target.installer.get();
  if (auto reset = installer->Reset(ctx); !reset) {
    // Adds the agent's name to the installer's error. The notice below is written only after a
    // successful reset.
    return util::Wrap(reset.error(), fmt::format("reset agent \"{}\"", agent));
  }
  settings::Noticef("Removed the local installation of agent \"{}\"", agent);
  return {};
}

std::unique_ptr<cli::Command> NewCodeCommand() {
  auto cmd = std::make_unique<cli::Command>("code [-- agent arguments]",
                                            "Run a local coding agent on the gateway");
  cmd->silence_errors = true;
  cmd->silence_usage = true;
  cmd->disable_flags_in_use_line = true;
  cli::FlagSet& flags = cmd->PersistentFlags();
  // The default is empty here and the usage text is only a prefix; prepare_flags below supplies
  // the rest.
  flags.String("agent", "a", "", kAgentFlagUsagePrefix);
  // Every command line builds this tree, help and completion included: the catalogue is read
  // only by lines that reach this command, once for both texts.
  cmd->prepare_flags = [](cli::Command& self) {
    const AgentCatalogue catalogue = LoadCatalog();
    // The flag was registered on this command just above, so the result is used without a null
    // check.
    cli::Flag* agent = self.PersistentFlags().Lookup("agent");
    agent->SetStringDefault(DefaultAgentName(catalogue));
    // Appends to the prefix, so the names "claude" and "opencode" add "claude | opencode". Running
    // this twice on one command would list them twice.
    agent->usage += util::Join(AgentNames(catalogue), " | ");
  };
  flags.String("model", "m", "", "model id, or raw:<model> for a model text");
  flags.String("smaller-model", "s", "", "small (secondary) model");
  flags.String("effort", "", "", "reasoning-effort level");
  cmd->run = [](cli::Command& self, const cli::Args& args, const cli::RunContext& run) {
    CodeRequest request;
    const cli::FlagSet& f = self.PersistentFlags();
    request.agent = f.StringValue("agent");
    request.model = f.StringValue("model");
    request.small_model = f.StringValue("smaller-model");
    request.effort = f.StringValue("effort");
    // Arguments from this index on go to the agent. With {x, y, z} and index 1 it gets y and z;
    // with no recorded index, 0 passes all three.
    const size_t from = self.args_len_at_dash.value_or(0);
    // std::min keeps the start inside the list: index 5 with three arguments gives an empty list
    // instead of an iterator past the end.
    request.args.assign(args.begin() + static_cast<long>(std::min(from, args.size())), args.end());
    return RunCode(run.ctx, *shell::ServicesOf(run).clock, request);
  };
  // The subcommands hang below this command, so the "agent" flag they look up is the one
  // registered above.
  cmd->AddCommand(NewUpgradeCommand());
  cmd->AddCommand(NewResetCommand());
  cmd->AddCommand(NewAgentsCommand());
  cmd->AddCommand(NewModelsCommand());
  return cmd;
}

}  // namespace veldrin::agents
