#include "sessions/session_cmd.h"

#include "client/guards.h"
#include "sessions/conversation.h"
#include "sessions/realtime_call.h"
#include "sessions/session_create.h"
#include "sessions/session_list.h"
#include "sessions/session_run.h"

namespace veldrin::sessions {
namespace {

using cli::Args;
using cli::Command;
using cli::RunContext;

std::unique_ptr<Command> Sub(const char* use, const char* short_desc, cli::ArgsCheck args,
                             cli::RunFunc run, const char* long_desc = "") {
  auto cmd = cli::NewSubcommand(use, short_desc, std::move(args), std::move(run), long_desc);
  GuardSessionSubcommand(*cmd, cmd->Name());
  return cmd;
}

void FileFlag(Command& cmd) {
  cmd.Flags().StringSlice("file", "f", {}, "a local file to attach (repeat or separate by commas)");
}

std::unique_ptr<Command> NewCreate() {
  auto cmd = Sub("create", "Create a cloud session", cli::ArbitraryArgs(),
                 [](Command& c, const Args&, const RunContext& r) {
                   CreateOptions options;
                   options.name = c.Flags().StringValue("name");
                   options.agent = c.Flags().StringValue("agent");
                   options.ttl = c.Flags().IntValue("ttl");
                   options.prompt = c.Flags().StringValue("prompt");
                   options.environment = c.Flags().StringValue("environment");
                   options.auto_publish = c.Flags().BoolValue("auto-publish");
                   options.mode = c.Flags().StringValue("mode");
                   options.wait = c.Flags().BoolValue("wait");
                   return RunSessionCreate(r.ctx, IoOf(c, r), options);
                 });
  auto& flags = cmd->Flags();
  flags.String("name", "", "", "name of the session");
  flags.String("agent", "", "", "agent to run in the session");
  flags.Int("ttl", "", 3600, "lifetime of the session");
  flags.String("prompt", "", "", "first message of the session");
  flags.String("environment", "", "", "environment of the session (default: VELDRIN_SESSION)");
  flags.Bool("auto-publish", "", false, "publish the session's work when it ends");
  flags.String("mode", "", "", "session mode (default: VELDRIN_SESSION_MODE)");
  flags.Bool("wait", "", false, "wait until the session is ready");
  return cmd;
}

std::unique_ptr<Command> NewList() {
  auto cmd = Sub("list", "List your sessions", cli::ArbitraryArgs(),
                 [](Command& c, const Args&, const RunContext& r) {
                   ListOptions options;
                   options.status = c.Flags().StringValue("status");
                   options.agent = c.Flags().StringValue("agent");
                   options.instance = c.Flags().StringValue("instance");
                   options.limit = c.Flags().IntValue("limit");
                   options.offset = c.Flags().IntValue("offset");
                   return RunSessionList(r.ctx, IoOf(c, r), options);
                 });
  auto& flags = cmd->Flags();
  flags.String("status", "", "", "only sessions with this status");
  flags.String("agent", "", "", "only sessions of this agent");
  flags.String("instance", "", "", "only sessions on this compute instance");
  flags.Int("limit", "", 20, "page size");
  flags.Int("offset", "", 0, "Offset");
  return cmd;
}

std::unique_ptr<Command> NewEvents() {
  auto cmd = Sub("events <session-id>", "List the events of a session", cli::ExactArgs(1),
                 [](Command& c, const Args& args, const RunContext& r) {
                   EventsOptions options;
                   options.limit = c.Flags().IntValue("limit");
                   options.offset = c.Flags().IntValue("offset");
                   options.type = c.Flags().StringValue("type");
                   options.since = c.Flags().StringValue("since");
                   return RunSessionEvents(r.ctx, IoOf(c, r), args.front(), options);
                 });
  auto& flags = cmd->Flags();
  flags.Int("limit", "", 100, "page size");
  flags.Int("offset", "", 0, "Offset");
  flags.String("type", "", "", "only events of this type");
  flags.String("since", "", "", "only events after this time");
  return cmd;
}

}  // namespace

void GuardSessionSubcommand(Command& cmd, const std::string& word) {
  cli::RunFunc kept = cmd.persistent_pre_run;
  cmd.persistent_pre_run = [word, kept](Command& c, const Args& args,
                                        const RunContext& run) -> util::Status {
    if (!client::GuardCommand(word)) {
      return util::FailKind(util::ErrorKind::kPermissionDenied, "{}", kGuardRefusal);
    }
    if (kept) return kept(c, args, run);
    return {};
  };
}

std::unique_ptr<Command> NewSessionCommand() {
  auto group = std::make_unique<Command>("session", "Work with cloud sessions");
  group->AddCommand(NewCreate());
  group->AddCommand(NewList());
  group->AddCommand(Sub("get <session-id>", "Show one session", cli::ExactArgs(1),
                        [](Command& c, const Args& args, const RunContext& r) {
                          return RunSessionGet(r.ctx, IoOf(c, r), args.front());
                        }));
  group->AddCommand(NewEvents());

  auto prompt = Sub(
      "prompt <session-id> <text>", "Send a prompt to a session", cli::ExactArgs(2),
      [](Command& c, const Args& args, const RunContext& r) {
        return RunSessionPrompt(r.ctx, RealtimeIoOf(c, r), c, args);
      },
      "Sends the text, with the attached files, to the session and streams the "
      "answer until the session is idle again.");
  FileFlag(*prompt);
  prompt->Flags().Bool("no-wait", "", false, "return once the prompt is accepted");
  group->AddCommand(std::move(prompt));

  auto chat = Sub(
      "chat <session-id>", "Chat with a session", cli::ExactArgs(1),
      [](Command& c, const Args& args, const RunContext& r) {
        return RunSessionChat(r.ctx, RealtimeIoOf(c, r), c, args);
      },
      "Sends --prompt, with the attached files, to the session and streams the "
      "answer.");
  chat->Flags().String("prompt", "", "", "the message to send").required = true;
  FileFlag(*chat);
  chat->Flags().Bool("no-wait", "", false, "return once the prompt is accepted");
  group->AddCommand(std::move(chat));

  auto run = Sub(
      "run", "Create a session with a prompt and follow its work", cli::ArbitraryArgs(),
      [](Command& c, const Args&, const RunContext& r) {
        return RunSessionRun(r.ctx, RunIoOf(c, r), c, ReadRunOptions(c));
      },
      "Creates a session with --prompt and the attached files as its first message, "
      "then streams its work until it is done.");
  auto& flags = run->Flags();
  flags.String("name", "", "", "name of the session");
  flags.String("instance", "", "", "compute instance to run the session on");
  flags.String("prompt", "", "", "first message of the session").required = true;
  flags.Int("ttl", "", 3600, "lifetime of the session");
  flags.Bool("wait", "", true, "follow the session's work");
  FileFlag(*run);
  flags.String("mode", "", "", "session mode (default: VELDRIN_SESSION_MODE)");
  group->AddCommand(std::move(run));

  group->AddCommand(Sub("cancel <session-id>", "Cancel the running work of a session",
                        cli::ExactArgs(1), [](Command& c, const Args& args, const RunContext& r) {
                          return RunSessionCancel(r.ctx, RealtimeIoOf(c, r), args.front());
                        }));
  group->AddCommand(Sub("publish <session-id>", "Publish the work of a session", cli::ExactArgs(1),
                        [](Command& c, const Args& args, const RunContext& r) {
                          return RunSessionPublish(r.ctx, RealtimeIoOf(c, r), args.front());
                        }));
  group->AddCommand(
      Sub("outcome <session-id> <task-id> <outcome>", "Report the outcome of a session's task",
          cli::ExactArgs(3), [](Command& c, const Args& args, const RunContext& r) {
            return RunSessionOutcome(r.ctx, RealtimeIoOf(c, r), args[0], args[1], args[2]);
          }));
  return group;
}

}  // namespace veldrin::sessions
