#include "agents/listings.h"

namespace veldrin::agents {

util::Status RunCodeAgents(const CodeAgentsOptions&, std::ostream&) { return {}; }
util::Status RunCodeModels(const CodeModelsOptions&, std::ostream&) { return {}; }
void PrintAgentsTable(std::ostream&, const std::vector<AgentStatus>&) {}
util::Status PrintAgentsJSON(std::ostream&, const std::vector<AgentStatus>&) { return {}; }
void PrintModelsTable(std::ostream&, const std::string&,
                      const std::optional<std::vector<AgentModel>>&) {}
util::Status PrintModelsJSON(std::ostream&, const std::string&,
                             const std::optional<std::vector<AgentModel>>&) {
  return {};
}

}  // namespace veldrin::agents
