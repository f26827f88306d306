#include "agents/studio_cmd.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iostream>
#include <stop_token>

#include "agents/agent_process.h"
#include "agents/child_env.h"
#include "agents/gateway_key.h"
#include "client/resolve.h"
#include "installers/studio.h"
#include "platform/env.h"
#include "platform/job_control.h"
#include "platform/process.h"
#include "platform/terminal_interrupts.h"
#include "provision/install_lock.h"
#include "provision/layout.h"
#include "settings/log.h"
#include "shell/services.h"

namespace veldrin::agents {
namespace {

bool HasHelpWord(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "-h" || a == "--help"; });
}

void UpgradeNotice(const util::Result<std::string>& latest, const std::string& installed) {
  const char* name = installers::kStudioDisplayName;
  if (!latest) {
    settings::Noticef("Could not look up the latest {} version ({}); reinstalling it anyway", name,
                      latest.error().Text());
  } else if (latest->empty()) {
    // Nothing to tell: the reinstall says what it got.
  } else if (installed.empty()) {
    settings::Noticef("Installing {} {}", name, *latest);
  } else if (installed == *latest) {
    settings::Noticef("{} {} is the latest version; reinstalling it", name, installed);
  } else {
    settings::Noticef("Upgrading {} {} -> {}", name, installed, *latest);
  }
}

}  // namespace

bool IsStudioInfoRequest(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return a == "-V" || a == "-h" || a == "-v" || a == "--help" || a == kStudioInfoOption;
  });
}

util::Result<std::string> StudioAPIKey(const util::Context& ctx, const platform::Clock& clock) {
  VELDRIN_TRY_ASSIGN(std::string key, FetchGatewayKey(ctx, clock));
  if (key.empty()) return util::Failf("the platform returned an empty API key for the studio");
  return key;
}

std::vector<std::string> StudioChildEnv(const std::string& key) {
  std::vector<std::string> env = InheritedEnvList();
  SetEnvEntry(env, kStudioProductVar, kStudioProductWord);
  if (!key.empty()) SetEnvEntry(env, kStudioAPIKeyVar, key);
  if (!platform::GetEnv(kStudioWebURLTriggerVar).empty()) {
    SetEnvEntry(env, kStudioWebURLVar, client::WebURL());
  }
  return env;
}

util::Result<int> RunStudioChild(const util::Context& ctx, const std::string& exe,
                                 const std::vector<std::string>& args, const std::string& key) {
  platform::SpawnOptions options;
  options.program = exe;
  options.args = args;
  options.env = StudioChildEnv(key);
  // The component shares the terminal's process group, so Ctrl-C reaches it from the terminal;
  // the client only waits and passes its status on.
  options.new_process_group = false;
  const platform::IgnoreTerminalInterrupts ignore;
  auto child = platform::ChildProcess::Spawn(options);
  if (!child) {
    if (child.error().Is(util::ErrorKind::kNotFound)) {
      return util::Failf("the studio component was not found at {}", exe);
    }
    return util::Wrap(child.error(), "start the studio component");
  }
  const std::stop_callback kill_on_cancel(ctx.Token(), [&child] { (void)child->Kill(); });
  auto status = child->Wait();
  if (!status) {
    if (ctx.Cancelled()) return util::FailKind(util::ErrorKind::kCancelled, "cancelled");
    return util::Wrap(status.error(), "wait for the studio component");
  }
  return ClientExitCode(*status);
}

util::Status ResetStudioComponent(const util::Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty()) return util::Failf("\"studio reset\" takes no arguments");
  const std::string dir = provision::ManagedPackageVendorDir();
  // Under the install lock, so an install running meanwhile is never destroyed midway.
  if (auto removed = provision::RemoveVendorFolderLocked(
          ctx, dir, provision::ManagedPackageLockPath(), installers::kStudioDisplayName);
      !removed) {
    return util::Wrap(removed.error(), fmt::format("remove {}", dir));
  }
  settings::Noticef("Removed {}", dir);
  return {};
}

util::Status UpgradeStudioComponent(const util::Context& ctx,
                                    const std::vector<std::string>& args) {
  if (!args.empty()) {
    return util::Failf("\"studio upgrade\" takes no arguments, got [{}]", fmt::join(args, " "));
  }
  const std::string installed = installers::ManagedPackageInstalledVersion();
  UpgradeNotice(installers::FetchLatestManagedPackageVersion(ctx), installed);
  VELDRIN_TRY(installers::InstallManagedPackageLocked(ctx, "@latest"));
  if (const std::string now = installers::ManagedPackageInstalledVersion(); !now.empty()) {
    settings::Noticef("{} {} is installed in {}", installers::kStudioDisplayName, now,
                      provision::ManagedPackageVendorDir());
  }
  return {};
}

void PrintStudioHelpAddendum(std::ostream& out) {
  out << "\n"
      << "Started through veldrin, the studio runs as the signed-in veldrin user:\n"
      << "  veldrin studio upgrade   reinstall the latest studio version\n"
      << "  veldrin studio reset     remove the studio's local installation\n"
      << "\n"
      << "Sign in first with \"veldrin login\"; every other argument goes to the studio as it "
         "is.\n";
}

util::Status RunStudio(const util::Context& ctx, const platform::Clock& clock,
                       const std::vector<std::string>& args) {
  if (!args.empty() && (args.front() == "reset" || args.front() == "upgrade")) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    return args.front() == "reset" ? ResetStudioComponent(ctx, rest)
                                   : UpgradeStudioComponent(ctx, rest);
  }
  VELDRIN_TRY_ASSIGN(const std::string exe, installers::InstallManagedPackageLatest(ctx));
  installers::MaybeStartManagedPackageUpdateCheck();
  std::string key;
  if (!IsStudioInfoRequest(args)) {
    VELDRIN_TRY_ASSIGN(key, StudioAPIKey(ctx, clock));
  }
  VELDRIN_TRY_ASSIGN(const int code, RunStudioChild(ctx, exe, args, key));
  if (code == 0 && HasHelpWord(args)) PrintStudioHelpAddendum(std::cout);
  // The background update check is never waited for, nor is the HTTP library torn down under it:
  // the process ends here with the child's status.
  platform::ExitNow(code);
}

std::unique_ptr<cli::Command> NewStudioCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "studio [arguments]", "Run the studio component",
      "Runs the platform's studio component as the signed-in user, installing it first when it is "
      "missing.\nEvery argument goes to the studio, but for \"studio upgrade\" (reinstall the "
      "latest version)\nand \"studio reset\" (remove the local installation).");
  cmd->disable_flag_parsing = true;
  cmd->args = cli::ArbitraryArgs();
  cmd->run = [](cli::Command&, const cli::Args& args, const cli::RunContext& run) {
    return RunStudio(run.ctx, *shell::ServicesOf(run).clock, args);
  };
  return cmd;
}

}  // namespace veldrin::agents
