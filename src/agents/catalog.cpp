/*
 * Supplies the values a catalogue starts from or is completed with, and turns a model into JSON. A
 * decoded document passes first through migration, when its version is below 3, and then through
 * normalisation agent by agent. That order matters, because migration infers the kind from which
 * normalisation picks the effort mode. The fallback catalogue takes neither step. The only state
 * kept between calls is the flag that limits the fallback warning to one per process.
 */
#include "agents/catalog.h"

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

namespace veldrin::agents {
namespace {

constexpr std::string_view kFallbackWarning =
    "warning: no agent catalogue could be loaded; using the fallback catalogue (claude, "
    "opencode)\n";

std::atomic<bool> fallback_warned{false};

// A value already in the version 3 field wins over the old one. The old field keeps its text after
// the copy.
void CopyIfEmpty(std::string& to, const std::string& from) {
  if (to.empty() && !from.empty()) to = from;
}

}  // namespace

// The entries are filled by position: id, base_url_path, protocol, enabled, npm. Reordering the
// string members of AgentProvider would still compile but put the values in the wrong fields.
std::vector<AgentProvider> DefaultProviders() {
  return {
      {"anthropic", "/v1", "anthropic", true, ""},
      {"openai", "/v1", "openai", true, ""},
      {"google", "/vendors/google/v1beta", "google", true, ""},
      {"xai", "/v1", "openai", true, "@ai-sdk/openai-compatible"},
      {"corvane", "/v1", "openai", true, "@ai-sdk/openai-compatible"},
  };
}

AgentCatalogue FallbackCatalog() {
  // exchange sets the flag and returns its former value in one step, so of several threads
  // arriving together exactly one sees false and writes the warning.
  if (!fallback_warned.exchange(true)) {
    std::fwrite(kFallbackWarning.data(), 1, kFallbackWarning.size(), stderr);
  }
  AgentCatalogue catalogue;
  catalogue.version = kCatalogVersion;
  catalogue.default_agent = kClaudeAgentName;
  // The reference stays valid while "opencode" is inserted below, since inserting into a std::map
  // does not move its elements.
  AgentSpec& claude = catalogue.agents[kClaudeAgentName];
  claude.kind = kKindClaude;
  claude.label = "Claude Code";
  AgentSpec& opencode = catalogue.agents[kOpencodeAgentName];
  opencode.kind = kKindOpencode;
  opencode.label = "OpenCode";
  opencode.providers = DefaultProviders();
  return catalogue;
}

void MigrateLegacyCatalog(AgentCatalogue& catalogue) {
  for (auto& [name, agent] : catalogue.agents) {
    // An agent under any other name keeps its empty kind, and NormalizeAgent then chooses no
    // effort mode for it.
    if (agent.kind.empty()) {
      if (name == kClaudeAgentName) {
        agent.kind = kKindClaude;
      } else if (name == kOpencodeAgentName) {
        agent.kind = kKindOpencode;
      }
    }
    CopyIfEmpty(agent.runtime.command, agent.command);
    CopyIfEmpty(agent.auth.token_provider, agent.token_provider);
    CopyIfEmpty(agent.auth.base_url_env, agent.base_url_env);
    CopyIfEmpty(agent.auth.api_key_env, agent.api_key_env);
    // Must follow the inference of the kind: an agent named "opencode" that states no kind gets
    // its providers only because the kind was set above.
    if (agent.kind == kKindOpencode && agent.providers.empty()) {
      agent.providers = DefaultProviders();
    }
  }
}

void NormalizeAgent(const std::string& name, AgentSpec& agent) {
  if (agent.model_flag.empty()) agent.model_flag = kDefaultModelFlag;
  AgentEffort& effort = agent.effort;
  // The variable or flag name is filled in only together with the mode. A mode given by the
  // catalogue stays with whatever names came with it.
  if (effort.mode.empty()) {
    if (agent.kind == kKindClaude) {
      effort.mode = "env";
      if (effort.env.empty()) effort.env = kClaudeEffortEnv;
    } else if (agent.kind == kKindOpencode) {
      effort.mode = "flag";
      if (effort.flag.empty()) effort.flag = kOpencodeEffortFlag;
    }
  }
  // An agent whose mode is still empty gets no levels, and therefore no default level below
  // either.
  if (effort.allowed.empty() && !effort.mode.empty()) effort.allowed = {"low", "medium", "high"};
  // The default need not be one of the allowed levels.
  if (effort.default_level.empty() && !effort.allowed.empty()) {
    // For example, allowed {"low"} with no default ends up with the default "medium".
    effort.default_level = kDefaultEffortLevel;
  }
  if (agent.label.empty()) agent.label = name;
}

// The ordered JSON type keeps insertion order, so the order of these assignments is the order of
// the keys in the listing.
nlohmann::ordered_json EncodeAgentModel(const AgentModel& model) {
  nlohmann::ordered_json j;
  j["id"] = model.id;
  if (!model.label.empty()) j["label"] = model.label;
  if (!model.value.empty()) j["value"] = model.value;
  if (!model.provider.empty()) j["provider"] = model.provider;
  if (model.is_default) j["default"] = true;
  if (model.is_small) j["small"] = true;
  return j;
}

}  // namespace veldrin::agents
