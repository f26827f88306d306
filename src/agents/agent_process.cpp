#include "agents/agent_process.h"

#include <algorithm>
#include <stop_token>

#include "platform/env.h"
#include "platform/job_control.h"
#include "provision/host_probes.h"
#include "settings/log.h"

namespace veldrin::agents {

int ClientExitCode(const platform::ExitStatus& status) {
  return status.signal != 0 ? kNoExitCode : status.code;
}

util::Result<int> SuperviseAgentProcess(const util::Context& ctx, const std::string& exe,
                                        const std::vector<std::string>& args,
                                        const std::string& label,
                                        const std::vector<std::string>& env,
                                        const AgentProcessOptions& options) {
  // Caught before the start, so an interrupt in between is forwarded rather than ending the
  // client with the agent still running.
  VELDRIN_TRY_ASSIGN(auto signals, platform::SignalCatch::Start(
                                       {platform::kSignalInterrupt, platform::kSignalTerminate}));
  auto child = platform::ChildProcess::Spawn(platform::SpawnOptions{
      .program = exe,
      .args = args,
      .env = env,
      .new_process_group = true,
  });
  if (!child) return util::Wrap(child.error(), "start " + label);
  // In its own group the agent would be stopped on its first read of the terminal.
  platform::TerminalForeground foreground = platform::TerminalForeground::HandTo(child->Pid());
  std::stop_callback on_cancel(ctx.Token(),
                               [&signals] { signals->Post(platform::kSignalInterrupt); });

  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> kills;
  while (true) {
    std::optional<Clock::time_point> next;
    if (!kills.empty()) next = *std::min_element(kills.begin(), kills.end());
    VELDRIN_TRY_ASSIGN(auto status, platform::WaitChildOr(*child, signals->Fd(), next));
    if (status) return ClientExitCode(*status);
    while (auto signal = signals->Take()) {
      settings::Debugf("{}: signal {} forwarded to the agent", label, *signal);
      if (auto forwarded = provision::InterruptChild(*child); !forwarded) {
        settings::Debugf("{}: forward the interrupt: {}", label, forwarded.error().Text());
      }
      kills.push_back(Clock::now() +
                      std::chrono::duration_cast<Clock::duration>(options.kill_grace));
    }
    const auto now = Clock::now();
    if (std::erase_if(kills, [now](Clock::time_point at) { return at <= now; }) > 0) {
      settings::Debugf("{}: still running after the interrupt; killed", label);
      if (auto killed = child->Kill(); !killed) {
        settings::Debugf("{}: kill: {}", label, killed.error().Text());
      }
    }
  }
}

util::Status RunAgentProcess(const util::Context& ctx, const std::string& exe,
                             const std::vector<std::string>& args, const std::string& label,
                             const std::vector<std::string>& env) {
  AgentProcessOptions options;
  if (auto grace = platform::LookupEnv(kAgentKillGraceVar)) {
    if (auto parsed = util::ParseDuration(*grace); parsed && *parsed > util::Duration::zero()) {
      options.kill_grace = *parsed;
    }
  }
  VELDRIN_TRY_ASSIGN(const int code, SuperviseAgentProcess(ctx, exe, args, label, env, options));
  platform::ExitNow(code);
}

}  // namespace veldrin::agents
