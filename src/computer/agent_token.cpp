#include "computer/agent_token.h"

#include "client/token_claims.h"
#include "platform/env.h"
#include "shell/build_info.h"
#include "shell/services.h"

namespace veldrin::computer {

util::Status RunComputerAgentToken(bool method_offered, const platform::Clock& clock) {
  if (platform::GetEnv(kComputerAgentTokenVar).empty()) return {};
  if (!platform::GetEnv(kNoComputerAgentTokenVar).empty()) return {};
  if (auto st = client::FetchAgentToken(/*force=*/true, method_offered, clock); !st) {
    return util::Wrap(st.error(), "agent token failed");
  }
  return {};
}

util::Status AgentTokenRun(cli::Command&, const cli::Args&, const cli::RunContext& run) {
  const platform::Clock& clock =
      run.services != nullptr ? *shell::ServicesOf(run).clock : platform::SystemClock();
  return RunComputerAgentToken(shell::CurrentBuildInfo().AllowsLogin("agent-token"), clock);
}

}  // namespace veldrin::computer
