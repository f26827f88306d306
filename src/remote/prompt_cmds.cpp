#include "remote/prompt_cmds.h"

#include <fmt/format.h>

#include <memory>

#include "instances/calls.h"
#include "remote/acp_session.h"
#include "shell/services.h"

namespace veldrin::remote {
namespace {

constexpr const char* kPromptFlag = "prompt";
constexpr const char* kFileFlag = "file";
// Only the continuing command has these.
constexpr const char* kSessionFlag = "session";
constexpr const char* kShowHistoryFlag = "replay";

// An open agent connection and the session a command prompts in.
struct Opened {
  std::unique_ptr<AgentConnection> conn;
  std::string instance_id;
  std::vector<instances::UploadedFile> files;
};

// The steps both commands share, up to an initialised agent.
util::Result<Opened> OpenAgent(const util::Context& ctx, const PromptIo& io,
                               const PromptOptions& options) {
  Opened opened;
  opened.instance_id = options.instance_id;
  if (opened.instance_id.empty()) {
    VELDRIN_TRY_ASSIGN(opened.instance_id,
                       instances::EnsureInstanceRunning(ctx, {io.clock, io.err}));
  }
  // The files go up before the instance is looked at: its state may still change.
  if (!options.files.empty()) {
    VELDRIN_TRY(
        instances::UploadFileForCommand(ctx, options.files, opened.files, *io.err, io.upload));
  }
  VELDRIN_TRY(CheckAgentInstanceState(ctx, opened.instance_id));
  *io.err << fmt::format("Connecting to the agent on {}...\n", opened.instance_id);
  auto conn = AgentSessionConnect(ctx, opened.instance_id, *io.clock);
  if (!conn) {
    return util::Fail(instances::RequireInstanceRunning(ctx, opened.instance_id, conn.error())
                          .Wrap("connect to the agent"));
  }
  opened.conn = std::move(*conn);
  VELDRIN_TRY(AgentInitialize(*opened.conn));
  return opened;
}

// Prompts once; an interrupted prompt is a success without a closing line.
util::Status PromptIn(const util::Context& ctx, const PromptIo& io, const PromptOptions& options,
                      Opened& opened, const std::string& session_id, const char* closing) {
  AgentIo agent_io{io.out, io.err, io.interrupts};
  auto prompted =
      AgentPrompt(ctx, *opened.conn, session_id, options.prompt, opened.files, agent_io);
  if (!prompted) {
    if (IsPromptInterrupted(prompted.error())) return {};
    return prompted;
  }
  *io.err << fmt::format(fmt::runtime(closing), session_id);
  return {};
}

// The session of the continuing command: the named one, else the first listed, else a new one.
util::Result<std::string> ChooseSession(AgentConnection& conn, const PromptIo& io,
                                        const PromptOptions& options) {
  if (!options.session_id.empty()) {
    *io.err << fmt::format("Loading agent session {}...\n", options.session_id);
    VELDRIN_TRY(AgentLoadSession(conn, options.session_id, options.show_history, *io.out, *io.err));
    return options.session_id;
  }
  auto sessions = AgentListSessions(conn);
  if (!sessions) {
    *io.err << fmt::format(
        "Warning: could not list the agent's sessions ({}); starting a new one\n",
        sessions.error().Text());
  } else if (sessions->empty()) {
    *io.err << "The agent has no sessions yet; starting a new one\n";
  } else {
    const std::string& first = sessions->front().session_id;
    *io.err << fmt::format("Found {} agent sessions; continuing {}\n", sessions->size(), first);
    if (auto loaded = AgentLoadSession(conn, first, options.show_history, *io.out, *io.err);
        !loaded) {
      return util::Wrap(loaded.error(), fmt::format("load agent session {}", first));
    }
    return first;
  }
  auto created = AgentNewSession(conn);
  if (!created) return util::Wrap(created.error(), "start a new agent session");
  return created;
}

}  // namespace

void AddPromptFlags(cli::Command& cmd, bool continuing) {
  cmd.Flags().String(kPromptFlag, "", "", "the prompt for the agent").required = true;
  if (continuing) {
    cmd.Flags().String(kSessionFlag, "", "",
                       "the agent session to continue (default: the agent's first)");
    cmd.Flags().Bool(kShowHistoryFlag, "", false, "show the session's earlier messages first");
  }
  cmd.Flags().StringSlice(kFileFlag, "f", {},
                          "a local file to attach (repeat or separate by commas)");
}

PromptOptions ParsePromptOptions(cli::Command& cmd, const cli::Args& args, bool continuing) {
  PromptOptions options;
  if (!args.empty()) options.instance_id = args.front();
  options.prompt = cmd.Flags().StringValue(kPromptFlag);
  if (auto files = cmd.Flags().GetStringSlice(kFileFlag)) options.files = std::move(*files);
  if (continuing) {
    options.session_id = cmd.Flags().StringValue(kSessionFlag);
    options.show_history = cmd.Flags().BoolValue(kShowHistoryFlag);
  }
  return options;
}

PromptIo PromptIoOf(cli::Command& cmd, const cli::RunContext& run) {
  PromptIo io;
  io.out = &cmd.OutOrStdout();
  io.err = &cmd.ErrOrStderr();
  if (run.services != nullptr) io.clock = shell::ServicesOf(run).clock;
  return io;
}

util::Status CheckAgentInstanceState(const util::Context& ctx, const std::string& instance_id) {
  const std::string state = instances::GetInstanceState(ctx, instance_id);
  if (state.empty() || instances::IsRunningState(state)) return {};
  if (instances::InstanceStateMatches(state)) {
    return util::Failf("instance {} is {}: resume it first with `veldrin computer resume {}`",
                       instance_id, state, instance_id);
  }
  return util::Failf("instance {} is {}, not running", instance_id, state);
}

util::Status RunComputerPrompt(const util::Context& ctx, const PromptIo& io,
                               const PromptOptions& options) {
  VELDRIN_TRY_ASSIGN(Opened opened, OpenAgent(ctx, io, options));
  VELDRIN_TRY_ASSIGN(const std::string session_id, AgentNewSession(*opened.conn));
  *io.err << fmt::format("Started agent session {}\n", session_id);
  return PromptIn(ctx, io, options, opened, session_id,
                  "\nAgent session {} done; continue it with --session.\n");
}

util::Status RunComputerChat(const util::Context& ctx, const PromptIo& io,
                             const PromptOptions& options) {
  VELDRIN_TRY_ASSIGN(Opened opened, OpenAgent(ctx, io, options));
  VELDRIN_TRY_ASSIGN(const std::string session_id, ChooseSession(*opened.conn, io, options));
  return PromptIn(ctx, io, options, opened, session_id, "\nAgent session {} continued.\n");
}

}  // namespace veldrin::remote
