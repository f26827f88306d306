/*
 * Decodes the input as an agent catalogue twice and compares the outcomes, then looks at each
 * agent of a usable catalogue for signs that normalisation was skipped or is not stable. Input
 * that does not decode passes once both attempts agree.
 */
#include <string_view>

#include "agents/catalog.h"
#include "agents/catalog_load.h"
#include "check_text.h"
#include "checks.h"

namespace veldrin::fuzz {

util::Status CheckCatalog(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const auto decoded = agents::DecodeCatalog(text);
  if (agents::DecodeCatalog(text) != decoded) {
    return util::Failf("catalog: decoding the same bytes twice gave different results");
  }
  if (!decoded) return {};
  if (decoded->version != agents::kCatalogVersion) {
    return util::Failf("catalog: a usable catalogue of version {}", decoded->version);
  }
  for (const auto& [name, agent] : decoded->agents) {
    const agents::AgentEffort& effort = agent.effort;
    // An empty label is accepted only under an empty name; a mode needs allowed levels, and
    // allowed levels need a default.
    if (agent.model_flag.empty() || (agent.label.empty() && !name.empty()) ||
        (!effort.mode.empty() && effort.allowed.empty()) ||
        (!effort.allowed.empty() && effort.default_level.empty())) {
      return util::Failf("catalog: agent \"{}\" is not normalised", name);
    }
    agents::AgentSpec again = agent;
    agents::NormalizeAgent(name, again);
    if (again != agent) return util::Failf("catalog: normalising agent \"{}\" twice differs", name);
  }
  return {};
}

}  // namespace veldrin::fuzz
