#include "agents/agent_process.h"

namespace veldrin::agents {

int ClientExitCode(const platform::ExitStatus& status) {
  return status.signal != 0 ? 128 + status.signal : status.code;
}

util::Result<int> SuperviseAgentProcess(const util::Context&, const std::string&,
                                        const std::vector<std::string>&, const std::string& label,
                                        const std::vector<std::string>&,
                                        const AgentProcessOptions&) {
  return util::Failf("start {}: not available yet", label);
}

util::Status RunAgentProcess(const util::Context& ctx, const std::string& exe,
                             const std::vector<std::string>& args, const std::string& label,
                             const std::vector<std::string>& env) {
  auto code = SuperviseAgentProcess(ctx, exe, args, label, env, {});
  if (!code) return util::Fail(code.error());
  return {};
}

}  // namespace veldrin::agents
