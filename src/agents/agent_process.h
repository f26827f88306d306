#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::agents {

/// A duration ("30s", "250ms"): how long an agent may take to end after an interrupt was
/// forwarded before it is killed. A test seam; 30 seconds when unset or unreadable.
inline constexpr const char* kAgentKillGraceVar = "VELDRIN_AGENT_KILL_GRACE";
inline constexpr util::Duration kDefaultAgentKillGrace = std::chrono::seconds(30);

struct AgentProcessOptions {
  /// How long after each forwarded interrupt the agent is killed if it is still running.
  util::Duration kill_grace = kDefaultAgentKillGrace;
};

/// What a child ended by a signal reports as its exit code; the process then ends with 255.
inline constexpr int kNoExitCode = -1;

/// The client's exit status for a child that ended so: its exit code, or kNoExitCode when a
/// signal ended it.
int ClientExitCode(const platform::ExitStatus& status);

/// Starts the agent in a new process group with the three standard streams inherited and the
/// given environment; while standard input is the terminal's and the client holds its
/// foreground, the agent gets the foreground and the client takes it back after. Every SIGINT or
/// SIGTERM reaching the client (and a cancelled context) is forwarded to the agent's group as an
/// interrupt and arms a kill after the grace. Returns the exit status the client should end with;
/// a start failure is an error naming the label.
util::Result<int> SuperviseAgentProcess(const util::Context& ctx, const std::string& exe,
                                        const std::vector<std::string>& args,
                                        const std::string& label,
                                        const std::vector<std::string>& env,
                                        const AgentProcessOptions& options);

/// SuperviseAgentProcess with the grace of VELDRIN_AGENT_KILL_GRACE; once the agent has ended,
/// the output is flushed and the process ends at once with the agent's status. Returns only
/// with an error.
util::Status RunAgentProcess(const util::Context& ctx, const std::string& exe,
                             const std::vector<std::string>& args, const std::string& label,
                             const std::vector<std::string>& env);

}  // namespace veldrin::agents
