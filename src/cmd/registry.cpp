#include "cmd/registry.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "client/sites.h"
#include "client/endpoint_config.h"
#include "client/user_cmd.h"
#include "cmd/groups.h"
#include "selfupdate/upgrade_cmd.h"
#include "signin/login.h"
#include "signin/logout.h"
#include "signin/site.h"
#include "shell/policy.h"
#include "shell/services.h"
#include "util/strings.h"

namespace veldrin::cmd {

std::vector<CommandEntry>& commandRegistry() {
  static std::vector<CommandEntry> registry;
  return registry;
}

void registerCommand(const std::string& name, CommandConstructor ctor) {
  auto& registry = commandRegistry();
  const bool known = std::any_of(registry.begin(), registry.end(),
                                 [&](const CommandEntry& e) { return e.Name == name; });
  if (!known) registry.push_back({name, std::move(ctor)});
}

CommandConstructor ScopeGuard(const std::string& scope, CommandConstructor ctor) {
  return [scope, ctor = std::move(ctor)]() -> std::unique_ptr<cli::Command> {
    std::unique_ptr<cli::Command> group = ctor();
    if (!group) return group;
    cli::RunFunc own = group->persistent_pre_run;
    group->persistent_pre_run = [scope, own](cli::Command& cmd, const cli::Args& args,
                                             const cli::RunContext& run) -> util::Status {
      if (!shell::ScopeEnabled(shell::ServicesOf(run).scopes, scope)) {
        return util::FailKind(util::ErrorKind::kPermissionDenied,
                              "the {} commands are not enabled for this login (scope \"{}\")",
                              scope, scope);
      }
      if (own) return own(cmd, args, run);
      return {};
    };
    return group;
  };
}

void RegisterClientCommands() {
  registerCommand("doctor", NewDoctorCmd);
  registerCommand("endpoints", client::newEndpointConfigCmd);
  registerCommand("version", newVersionCommand);
  registerCommand("code", NewCodeCommand);
  registerCommand("computer", ScopeGuard("computer", NewComputerCmd));
  registerCommand("drive", ScopeGuard("drive", NewDriveCmd));
  registerCommand("login", signin::newLoginCmd);
  registerCommand("logout", signin::newLogoutCmd);
  registerCommand("page", ScopeGuard("page", NewPageCmd));
  registerCommand("session", ScopeGuard("session", NewSessionCmd));
  registerCommand("site", signin::NewSiteCommand);
  registerCommand("studio", NewStudioCommand);
  registerCommand("upgrade", selfupdate::NewUpgradeCmd);
  registerCommand("user", ScopeGuard("user", client::newUserCmd));
}

util::Status AddRegisteredCommands(cli::Command& root, const shell::BuildInfo& info) {
  std::map<std::string, const CommandEntry*> by_name;
  for (const CommandEntry& entry : commandRegistry()) by_name[entry.Name] = &entry;

  std::set<std::string> unavailable;
  if (info.SiteSelectionEnabled) {
    const auto& list = client::CurrentSite().UnavailableCommands;
    unavailable.insert(list.begin(), list.end());
  }

  std::vector<std::string> undeclared;
  for (const auto& [name, enabled] : info.EnabledCommands) {
    if (enabled && unavailable.count(name) == 0 && by_name.count(name) == 0) {
      undeclared.push_back(name);
    }
  }
  std::vector<std::string> unlisted;
  for (const auto& [name, entry] : by_name) {
    if (!info.HasSubcommand(name)) unlisted.push_back(name);
  }
  std::sort(undeclared.begin(), undeclared.end());
  std::sort(unlisted.begin(), unlisted.end());

  if (!unlisted.empty()) {
    return util::Failf("edition {} does not list the registered commands: {}", info.Edition,
                       util::Join(unlisted, ", "));
  }
  if (!undeclared.empty()) {
    if (info.Edition == "dev") {
      root.ErrOrStderr() << fmt::format("Warning: enabled commands without a registration: {}\n",
                                        util::Join(undeclared, ", "));
    } else {
      return util::Failf("edition {} enables commands without a registration: {}", info.Edition,
                         util::Join(undeclared, ", "));
    }
  }

  for (const auto& [name, enabled] : info.EnabledCommands) {
    if (!enabled || unavailable.count(name) != 0) continue;
    const auto it = by_name.find(name);
    if (it == by_name.end()) continue;
    std::unique_ptr<cli::Command> group = it->second->New();
    if (!group) return util::Failf("the constructor of the {} command returned nothing", name);
    root.AddCommand(std::move(group));
  }
  return {};
}

void PrintVersion(std::ostream& out) { out << shell::CurrentVersionLine() << "\n"; }

std::unique_ptr<cli::Command> newVersionCommand() {
  auto cmd = std::make_unique<cli::Command>("version", "Print the version of veldrin");
  cmd->annotations["offline"] = "true";
  cmd->run = [](cli::Command& self, const cli::Args&, const cli::RunContext&) -> util::Status {
    PrintVersion(self.OutOrStdout());
    return {};
  };
  return cmd;
}

}  // namespace veldrin::cmd
