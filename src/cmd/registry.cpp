/*
 * Keeps the table of command constructors and turns it into the subcommands of a root command.
 * RegisterClientCommands fills the table without constructing a command; some constructors are
 * wrapped by ScopeGuard on the way in. AddRegisteredCommands later compares the table with the
 * build's enabled commands, takes out what the current site lacks and constructs the rest. The
 * table has no lock, so registration must be over before another thread uses it.
 */
#include "cmd/registry.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "agents/code_cmd.h"
#include "agents/studio_cmd.h"
#include "client/endpoint_config.h"
#include "client/sites.h"
#include "client/user_cmd.h"
#include "cmd/groups.h"
#include "computer/computer_cmd.h"
#include "doctor/doctor_cmd.h"
#include "resources/drive_cmd.h"
#include "resources/page_cmd.h"
#include "selfupdate/upgrade_cmd.h"
#include "sessions/session_cmd.h"
#include "shell/policy.h"
#include "shell/services.h"
#include "signin/login.h"
#include "signin/logout.h"
#include "signin/site.h"
#include "util/strings.h"

namespace veldrin::cmd {

std::vector<CommandEntry>& CommandRegistry() {
  static std::vector<CommandEntry> registry;
  return registry;
}

void RegisterCommand(const std::string& name, CommandConstructor ctor) {
  auto& registry = CommandRegistry();
  const bool known = std::any_of(registry.begin(), registry.end(),
                                 [&](const CommandEntry& e) { return e.name == name; });
  if (!known) registry.push_back({name, std::move(ctor)});
}

CommandConstructor ScopeGuard(const std::string& scope, CommandConstructor ctor) {
  return [scope, ctor = std::move(ctor)]() -> std::unique_ptr<cli::Command> {
    std::unique_ptr<cli::Command> group = ctor();
    // A null group is passed on, so that AddRegisteredCommands can report it under the command's
    // name.
    if (!group) return group;
    // Saved before the assignment below replaces it. The scope is tested when a command runs, not
    // when the group is built, so a group whose scope is off still joins the tree and answers with
    // the error.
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
  RegisterCommand("doctor", doctor::NewDoctorCommand);
  RegisterCommand("endpoints", client::NewEndpointConfigCommand);
  RegisterCommand("version", NewVersionCommand);
  RegisterCommand("code", agents::NewCodeCommand);
  RegisterCommand("computer", ScopeGuard("computer", computer::NewComputerCommand));
  RegisterCommand("drive", ScopeGuard("drive", resources::NewDriveCommand));
  RegisterCommand("login", signin::NewLoginCommand);
  RegisterCommand("logout", signin::NewLogoutCommand);
  RegisterCommand("page", ScopeGuard("page", resources::NewPageCommand));
  RegisterCommand("session", ScopeGuard("session", sessions::NewSessionCommand));
  RegisterCommand("site", signin::NewSiteCommand);
  RegisterCommand("studio", agents::NewStudioCommand);
  RegisterCommand("upgrade", selfupdate::NewUpgradeCommand);
  RegisterCommand("user", ScopeGuard("user", client::NewUserCommand));
}

util::Status AddRegisteredCommands(cli::Command& root, const shell::BuildInfo& info,
                                   const std::string& only) {
  // The pointers lead into the registry's vector. Nothing, a command's constructor included, may
  // register a command while this function runs, because a growing vector would leave them
  // dangling.
  std::map<std::string, const CommandEntry*> by_name;
  for (const CommandEntry& entry : CommandRegistry()) by_name[entry.name] = &entry;

  std::set<std::string> unavailable;
  // CurrentSite must already reflect the user's choice, which is why RunEntry applies the site
  // before it builds the root. A command that the site lacks is not counted as undeclared below.
  if (info.site_selection_enabled) {
    const auto& list = client::CurrentSite().unavailable_commands;
    unavailable.insert(list.begin(), list.end());
  }

  std::vector<std::string> undeclared;
  for (const auto& [name, enabled] : info.enabled_commands) {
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

  // A registered command that the build does not list is an error in every edition, while the
  // opposite mismatch is only a warning in "dev".
  if (!unlisted.empty()) {
    return util::Failf("edition {} does not list the registered commands: {}", info.edition,
                       util::Join(unlisted, ", "));
  }
  if (!undeclared.empty()) {
    if (info.edition == "dev") {
      root.ErrOrStderr() << fmt::format("Warning: enabled commands without a registration: {}\n",
                                        util::Join(undeclared, ", "));
    } else {
      return util::Failf("edition {} enables commands without a registration: {}", info.edition,
                         util::Join(undeclared, ", "));
    }
  }

  const auto offered = [&](const std::string& name) {
    const auto it = info.enabled_commands.find(name);
    return it != info.enabled_commands.end() && it->second && unavailable.count(name) == 0 &&
           by_name.count(name) != 0;
  };
  // With `only` set to an offered "drive", the loop builds that group alone. An empty, unknown or
  // withheld name makes this false, and every offered group is built.
  const bool one = !only.empty() && offered(only);
  for (const auto& [name, enabled] : info.enabled_commands) {
    if (one ? name != only : !offered(name)) continue;
    // The lookup cannot miss: both ways past the filter require offered() to be true, which
    // includes an entry in by_name.
    const auto it = by_name.find(name);
    std::unique_ptr<cli::Command> group = it->second->new_command();
    if (!group) return util::Failf("the constructor of the {} command returned nothing", name);
    root.AddCommand(std::move(group));
  }
  return {};
}

void PrintVersion(std::ostream& out) { out << shell::CurrentVersionLine() << "\n"; }

std::unique_ptr<cli::Command> NewVersionCommand() {
  auto cmd = std::make_unique<cli::Command>("version", "Print the version of veldrin");
  // HasOfflineAnnotation looks for this pair, and RootPreRun then skips resolving the site.
  // RunEntry prints the version itself when the word comes first; this command serves lines such
  // as "--output json version", where a flag's value stops that early scan.
  cmd->annotations["offline"] = "true";
  cmd->run = [](cli::Command& self, const cli::Args&, const cli::RunContext&) -> util::Status {
    PrintVersion(self.OutOrStdout());
    return {};
  };
  return cmd;
}

}  // namespace veldrin::cmd
