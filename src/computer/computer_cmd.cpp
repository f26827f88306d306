#include "computer/computer_cmd.h"

#include <fmt/format.h>

#include "computer/agent_token.h"
#include "computer/instance_cmds.h"
#include "computer/io.h"
#include "computer/lifecycle.h"
#include "computer/tasks.h"
#include "remote/exec.h"
#include "remote/fs_cmd.h"
#include "remote/names.h"
#include "remote/prompt_cmds.h"
#include "remote/shell.h"
#include "remote/ssh_cmd.h"
#include "settings/settings.h"

namespace veldrin::computer {
namespace {

using cli::Args;
using cli::Command;
using cli::RunContext;

using cli::NewSubcommand;

void UserFlag(Command& cmd) {
  cmd.Flags().String("user", "u", remote::kDefaultInstanceUser, "user account on the instance");
}

// A handler that reads the id and one boolean flag.
template <typename Options>
cli::RunFunc WithIdAndFlag(util::Status (*run)(const util::Context&, const CommandIo&,
                                               const Options&),
                           bool Options::*flag, const char* flag_name) {
  return [run, flag, flag_name](Command& c, const Args& args, const RunContext& r) {
    Options options;
    options.id = args.front();
    options.*flag = c.Flags().BoolValue(flag_name);
    return run(r.ctx, IoOf(c, r), options);
  };
}

std::string FirstArg(const Args& args) { return args.empty() ? std::string() : args.front(); }

remote::SSHIo SSHIoOf(Command& c, const RunContext& r) {
  const CommandIo io = IoOf(c, r);
  return {io.out, io.err, io.Wait()};
}

util::Status SSHRun(Command& c, const Args& args, const RunContext& r) {
  remote::SSHOptions options;
  options.id = FirstArg(args);
  options.user = c.Flags().StringValue("user");
  options.port = static_cast<int>(c.Flags().IntValue("port"));
  options.proxy = settings::Settings().proxy;
  return remote::RunComputerSSH(r.ctx, SSHIoOf(c, r), options);
}

util::Status SSHKeyRun(Command& c, const Args&, const RunContext& r) {
  return remote::RunComputerSSHKey(SSHIoOf(c, r), {});
}

util::Status SSHSetupRun(Command& c, const Args& args, const RunContext& r) {
  remote::SSHSetupOptions options;
  options.id = FirstArg(args);
  options.user = c.Flags().StringValue("user");
  return remote::RunComputerSSHSetup(r.ctx, SSHIoOf(c, r), options, remote::DialFsChannel);
}

util::Status ShellRun(Command& c, const Args& args, const RunContext& r) {
  const CommandIo io = IoOf(c, r);
  remote::ShellIo shell_io;
  shell_io.out = io.out;
  shell_io.err = io.err;
  shell_io.wait = io.Wait();
  remote::ShellOptions options;
  options.id = FirstArg(args);
  options.cols = static_cast<int>(c.Flags().IntValue("cols"));
  options.rows = static_cast<int>(c.Flags().IntValue("rows"));
  options.user = c.Flags().StringValue("user");
  return remote::RunComputerShell(r.ctx, shell_io, options);
}

}  // namespace

const std::set<std::string>& HiddenComputerCommands() {
  static const std::set<std::string> names = {"exec",    "shell",  "create",  "release",
                                              "suspend", "wakeup", "upgrade", "ssh-install"};
  return names;
}

std::unique_ptr<Command> NewComputerCommand() {
  auto group = std::make_unique<Command>("computer", "Manage your cloud computers");
  group->persistent_pre_run = AgentTokenRun;

  group->AddCommand(NewSubcommand("list", "List your instances", cli::ArbitraryArgs(),
                                  [](Command& c, const Args&, const RunContext& r) {
                                    return RunComputerList(r.ctx, IoOf(c, r));
                                  }));
  group->AddCommand(NewSubcommand("get <instance-id>", "Show one instance", cli::ExactArgs(1),
                                  [](Command& c, const Args& args, const RunContext& r) {
                                    return RunComputerGet(r.ctx, IoOf(c, r), args.front());
                                  }));

  auto exec =
      NewSubcommand("exec [instance-id] -- <command>", "Run a command on an instance",
                    cli::ArbitraryArgs(), remote::RunComputerExec,
                    "Runs the words after \"--\" as one command on the instance and passes its "
                    "exit code on. -u/--user names the remote user (default veldrin).");
  exec->disable_flag_parsing = true;
  group->AddCommand(std::move(exec));

  auto ssh = NewSubcommand(
      "ssh [instance-id]", "Open an SSH session to an instance", cli::MaximumArgs(1), SSHRun,
      "Runs the system's SSH client against the instance's public address with the "
      "local key pair, which is created when missing.");
  UserFlag(*ssh);
  ssh->Flags().Int("port", "p", 22, "SSH port of the instance");
  group->AddCommand(std::move(ssh));

  group->AddCommand(
      NewSubcommand("ssh-key", "Show the local public key", cli::ArbitraryArgs(), SSHKeyRun));

  auto install_key =
      NewSubcommand("ssh-install [instance-id]", "Install the local key on an instance",
                    cli::MaximumArgs(1), SSHSetupRun,
                    "Adds the local public key to the authorised keys of the user on the "
                    "instance, so that `veldrin computer ssh` can sign in.");
  UserFlag(*install_key);
  group->AddCommand(std::move(install_key));

  auto shell = NewSubcommand("shell [instance-id]", "Open a terminal on an instance",
                             cli::MaximumArgs(1), ShellRun);
  shell->Flags().Int("cols", "", 120, "terminal width");
  shell->Flags().Int("rows", "", 40, "terminal height");
  UserFlag(*shell);
  group->AddCommand(std::move(shell));

  auto resume =
      NewSubcommand("resume <instance-id>", "Resume a stopped instance", cli::ExactArgs(1),
                    WithIdAndFlag(RunComputerResume, &ResumeOptions::wait, "wait"));
  resume->Flags().Bool("wait", "", false, "wait until the instance runs");
  group->AddCommand(std::move(resume));

  auto reboot = NewSubcommand("reboot <instance-id>", "Reboot an instance", cli::ExactArgs(1),
                              WithIdAndFlag(RunComputerReboot, &RebootOptions::wait, "wait"));
  reboot->Flags().Bool("wait", "", false, "wait until the instance runs again");
  group->AddCommand(std::move(reboot));

  auto release = NewSubcommand("release <instance-id>", "Release an instance and delete its data",
                               cli::ExactArgs(1),
                               WithIdAndFlag(RunComputerRelease, &ReleaseOptions::yes, "yes"));
  release->Flags().Bool("yes", "", false, "release without asking");
  group->AddCommand(std::move(release));

  group->AddCommand(NewSubcommand("wakeup <instance-id>", "Wake up an instance", cli::ExactArgs(1),
                                  [](Command& c, const Args& args, const RunContext& r) {
                                    return RunComputerWakeup(r.ctx, IoOf(c, r), args.front());
                                  }));

  auto prompt =
      NewSubcommand("prompt [instance-id]", "Send a prompt to the agent on an instance",
                    cli::MaximumArgs(1), [](Command& c, const Args& args, const RunContext& r) {
                      return remote::RunComputerPrompt(r.ctx, remote::PromptIoOf(c, r),
                                                       remote::ParsePromptOptions(c, args, false));
                    });
  remote::AddPromptFlags(*prompt, false);
  group->AddCommand(std::move(prompt));

  auto chat =
      NewSubcommand("chat [instance-id]", "Continue an agent session on an instance",
                    cli::MaximumArgs(1), [](Command& c, const Args& args, const RunContext& r) {
                      return remote::RunComputerChat(r.ctx, remote::PromptIoOf(c, r),
                                                     remote::ParsePromptOptions(c, args, true));
                    });
  remote::AddPromptFlags(*chat, true);
  group->AddCommand(std::move(chat));

  group->AddCommand(NewInstanceCreateCommand());
  group->AddCommand(NewInstanceOperationCommand());
  group->AddCommand(NewInstanceDestructiveCommand());
  group->AddCommand(NewInstanceUseCommand());
  group->AddCommand(remote::NewComputerFsCommand());
  group->AddCommand(NewTaskCommand());

  for (Command* sub : group->Commands()) {
    if (HiddenComputerCommands().count(sub->Name()) != 0) sub->hidden = true;
  }
  return group;
}

}  // namespace veldrin::computer
