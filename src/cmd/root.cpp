#include "cmd/root.h"

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <ostream>

#include "client/dotenv.h"
#include "client/resolve.h"
#include "client/site_selection.h"
#include "client/sites.h"
#include "cmd/groups.h"
#include "cmd/help.h"
#include "cmd/registry.h"
#include "cmd/test_hooks.h"
#include "selfupdate/startup_check.h"
#include "shell/build_stamp.h"
#include "shell/services.h"

namespace veldrin::cmd {
namespace {

// The exit statuses of the entry (docs/exit-status.md).
constexpr int kExitOK = 0;
// A command failed, or the update check before it stopped it.
constexpr int kExitCommandFailed = 1;
// The run could not be set up: an unknown site, or a registry that disagrees with the build.
constexpr int kExitSetupFailed = 2;

// The words that print the version line at once when they come before any command word.
bool IsVersionWord(const std::string& word) {
  return word == "-v" || word == "version" || word == "--version";
}

void LoadDotEnvOnce() {
  static std::once_flag once;
  std::call_once(once, client::LoadDotEnv);
}

// What every command needs before it runs; the help hook repeats it because a help request stops
// before the initializer.
void PrepareCommand(cli::Command& root, const util::Context& ctx) {
  LoadDotEnvOnce();
  client::ResolveSettings(ctx, root);
  HideDisallowedSessionCommands(root);
}

util::Status RootPreRun(const util::Context& ctx, cli::Command& root, cli::Command& cmd) {
  if (HasOfflineAnnotation(&cmd)) return {};
  if (auto resolved = client::ResolveSite(ctx); !resolved) return resolved;
  const std::string top = TopLevelCommandName(root, &cmd);
  const client::SiteDefinition& site = client::CurrentSite();
  for (const std::string& name : site.unavailable_commands) {
    if (name == top) {
      return util::Failf("the \"{}\" command is not available on site {}", top, site.id);
    }
  }
  return {};
}

}  // namespace

std::string FindFlagValue(const std::vector<std::string>& words, const std::string& flag) {
  const std::string prefix = flag + "=";
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return "";
    if (word == flag) return i + 1 < words.size() ? words[i + 1] : "";
    if (word.rfind(prefix, 0) == 0) return word.substr(prefix.size());
  }
  return "";
}

bool HasOfflineAnnotation(const cli::Command* cmd) {
  if (cmd == nullptr) return false;
  if (cmd->Name() == "help") return true;
  if (cmd->Name() == cli::kCompleteCommand) return true;
  return cli::HasAnnotation(*cmd, "offline", "true");
}

std::string TopLevelCommandName(const cli::Command& root, const cli::Command* cmd) {
  if (cmd == nullptr || cmd == &root) return "";
  const cli::Command* current = cmd;
  while (current->Parent() != nullptr) {
    if (current->Parent() == &root) return current->Name();
    current = current->Parent();
  }
  return cmd->Name();
}

std::string GroupNamedBy(cli::Command& root, const std::vector<std::string>& words) {
  const size_t at = root.FirstCommandWordIndex(words);
  if (at == words.size()) return "";
  if (words[at] != cli::kCompleteCommand) return words[at];
  // "__complete [typed words...] <partial word>": the group is the first of the typed words.
  if (words.size() - at < 3) return "";
  const auto typed = words.begin() + static_cast<std::ptrdiff_t>(at) + 1;
  return root.FirstCommandWord(std::vector<std::string>(typed, words.end() - 1));
}

util::Result<std::unique_ptr<cli::Command>> NewRootCommand(const shell::BuildInfo& info,
                                                           const std::vector<std::string>& words) {
  auto root = std::make_unique<cli::Command>(
      "veldrin", "Command-line client of the Openveld platform",
      "veldrin signs you in to the Openveld platform, runs local coding agents against its model\n"
      "gateway, drives cloud sessions and cloud computers, and manages your drive and pages.");
  root->silence_errors = true;
  root->silence_usage = true;

  cli::FlagSet& flags = root->PersistentFlags();
  flags.String(client::kBaseURLFlag, "b", "", "API base URL of the platform");
  flags.String("token", "t", "", "access token (instead of the stored login)");
  flags.String("output", "o", "text", "output format: json, jsonl or table");
  flags.String("proxy", "", "", "proxy URL (http://, https://, socks5://)");
  flags.DurationFlag("timeout", "", std::chrono::minutes(30), "time limit of long waits");
  flags.DurationFlag(client::kIdleTimeoutFlag, "", std::chrono::minutes(5),
                     "idle time-out of agent connections");
  flags.Bool(client::kInsecureFlag, "", false, "do not verify TLS certificates (unsafe)");
  flags.Bool(client::kCompatFlag, "", false, "accepted for compatibility; has no effect");
  if (info.site_selection_enabled) {
    flags.String("site", "", "", "regional site for this command: sg or cn");
  }

  // Every command line builds the tree, each TAB of completion included; most lines name one
  // group, and constructing the others would be most of their start-up.
  VELDRIN_TRY(AddRegisteredCommands(*root, info, GroupNamedBy(*root, words)));
  root->InitDefaultCommands();

  cli::Command* root_ptr = root.get();
  root->OnInitialize(
      [root_ptr](const cli::RunContext& run) { PrepareCommand(*root_ptr, run.ctx); });
  if (info.site_selection_enabled) {
    root->persistent_pre_run = [root_ptr](cli::Command& cmd, const cli::Args&,
                                          const cli::RunContext& run) {
      return RootPreRun(run.ctx, *root_ptr, cmd);
    };
  }
  cli::HelpFunc default_help = root->GetHelpFunc();
  root->SetHelpFunc([root_ptr, default_help](cli::Command& cmd, const cli::Args& args,
                                             const cli::RunContext& run) {
    PrepareCommand(*root_ptr, run.ctx);
    if (&cmd != root_ptr && cmd.HasSubcommands()) {
      RenderHelp(cmd);
    } else {
      default_help(cmd, args, run);
    }
  });
  return root;
}

int RunEntry(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  // The one place the run's services and its cancellation are made: every command and hook
  // takes them from here. Nothing cancels the run yet.
  shell::Services services(shell::CurrentBuildInfo(), shell::ClientVersion);
  if (const platform::Clock* test_clock = TestClock()) services.clock = test_clock;
  const cli::RunContext run{util::Context(), &services};
  const shell::BuildInfo& info = services.build;

  for (const std::string& word : words) {
    if (IsVersionWord(word)) {
      PrintVersion(out);
      return kExitOK;
    }
    if (word == "--") break;
    if (word.empty() || word.front() == '-') continue;
    break;
  }

  if (info.site_selection_enabled) {
    if (auto applied = client::ApplySiteChoice(FindFlagValue(words, "--site")); !applied) {
      err << fmt::format("Error: {}\n", applied.error().Text());
      return kExitSetupFailed;
    }
  }

  auto root = NewRootCommand(info, words);
  if (!root) {
    err << fmt::format("Error: {}\n", root.error().Text());
    return kExitSetupFailed;
  }
  (*root)->SetOut(&out);
  (*root)->SetErr(&err);

  if (auto checked = selfupdate::StartupUpdateCheck(run.ctx, services, words, err); !checked) {
    err << fmt::format("Error: {}\n", checked.error().Text());
    return kExitCommandFailed;
  }

  if (auto executed = (*root)->Execute(words, run); !executed) {
    err << fmt::format("Error: {}\n", executed.error().Text());
    return kExitCommandFailed;
  }
  return kExitOK;
}

}  // namespace veldrin::cmd
