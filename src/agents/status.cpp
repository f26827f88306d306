#include "agents/status.h"

#include <nlohmann/json.hpp>

namespace veldrin::agents {

nlohmann::ordered_json EncodeAgentStatus(const AgentStatus& row) {
  nlohmann::ordered_json out;
  out["name"] = row.name;
  return out;
}

std::vector<AgentStatus> ListAgentStatus() { return {}; }
KindStatus AgentKindStatus(const std::string&) { return {}; }
bool IsOutsideFolder(const std::string& binary, const std::string& folder) {
  return !binary.empty() && !binary.starts_with(folder);
}
std::string ProbeAgentVersion(const std::string&, util::Duration) { return ""; }
util::Result<std::optional<std::vector<AgentModel>>> AgentModels(const std::string& name) {
  return util::Failf("unknown agent {:?}", name);
}

}  // namespace veldrin::agents
