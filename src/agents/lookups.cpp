#include "agents/lookups.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "agents/catalog_load.h"
#include "agents/name_sets.h"
#include "client/sites.h"
#include "installers/claude.h"
#include "installers/opencode.h"
#include "util/strings.h"

namespace veldrin::agents {
namespace {

template <size_t N>
bool IsOneOf(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The npm agent's gateway comes from the active site when the site names its own routes or
// models; a list the site leaves empty keeps the catalogue's.
void ApplySiteOpencodeRoutes(AgentSpec& agent) {
  const client::SiteDefinition& site = client::CurrentSite();
  if (!site.routes.empty()) {
    agent.providers.clear();
    for (const client::SiteRoute& route : site.routes) {
      agent.providers.push_back(AgentProvider{.id = route.provider,
                                              .base_url_path = route.base_path,
                                              .protocol = route.protocol,
                                              .enabled = true,
                                              .npm = route.npm_package});
    }
  }
  if (!site.models.empty()) {
    agent.models.clear();
    agent.has_models = true;
    agent.small_model.clear();
    for (const client::SiteModel& model : site.models) {
      agent.models.push_back(AgentModel{.id = model.id,
                                        .label = model.label,
                                        .value = "",
                                        .provider = model.provider,
                                        .is_default = model.is_default,
                                        .is_small = model.small});
      if (model.small && agent.small_model.empty()) agent.small_model = model.id;
    }
  }
}

// Only the model-tier and token-bound variables that `allowedEnv` names may reach the agent;
// nothing in the catalogue can hand it another credential or address.
std::map<std::string, std::string> AgentEnvAllowList(const AgentSpec& agent) {
  std::map<std::string, std::string> kept;
  for (const std::string& name : agent.allowed_env) {
    if (!IsClaudeEnvAllowed(name) || IsOneOf(kClaudeEnvNeverAdmitted, name)) continue;
    if (IsOneOf(kClaudeEnvNeverKept, name)) continue;
    auto it = agent.env.find(name);
    if (it != agent.env.end()) kept.insert(*it);
  }
  return kept;
}

std::optional<AgentSpec> StoredAgent(const AgentCatalogue& catalogue, const std::string& name) {
  auto it = catalogue.agents.find(name);
  if (it == catalogue.agents.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::vector<std::string> AgentNames() { return AgentNames(LoadCatalog()); }

std::vector<std::string> AgentNames(const AgentCatalogue& catalogue) {
  std::vector<std::string> names;
  for (const auto& [name, agent] : catalogue.agents) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string DefaultAgentName() { return DefaultAgentName(LoadCatalog()); }

std::string DefaultAgentName(const AgentCatalogue& catalogue) {
  return catalogue.agents.contains(catalogue.default_agent) ? catalogue.default_agent : "";
}

std::optional<AgentSpec> ResolveAgent(const std::string& name) {
  auto agent = StoredAgent(LoadCatalog(), name);
  if (!agent) return std::nullopt;
  return CompleteAgentSpec(std::move(*agent));
}

AgentSpec LookupAgentSpec(const std::string& name) {
  const AgentCatalogue catalogue = LoadCatalog();
  auto agent = StoredAgent(catalogue, name);
  if (!agent && !catalogue.default_agent.empty()) {
    agent = StoredAgent(catalogue, catalogue.default_agent);
  }
  return CompleteAgentSpec(agent ? std::move(*agent) : AgentSpec{});
}

AgentSpec CompleteAgentSpec(AgentSpec agent) {
  if (agent.kind == kKindOpencode) {
    std::erase_if(agent.env, [](const auto& entry) {
      return IsOpencodeReservedEnv(entry.first) ||
             IsOneOf(kOpencodeFurtherReservedEnv, entry.first);
    });
    agent.auth.base_url_env.clear();
    agent.auth.api_key_env.clear();
    agent.auth.token_provider = kOpencodeTokenProvider;
    ApplySiteOpencodeRoutes(agent);
  } else if (agent.kind == kKindClaude || agent.kind.empty()) {
    agent.auth.base_url_env = kClaudeBaseURLEnv;
    agent.auth.api_key_env = kClaudeAPIKeyEnv;
    agent.env = AgentEnvAllowList(agent);
  }
  return agent;
}

ResolvedModel ResolveModel(const AgentSpec& agent, const std::string& requested) {
  constexpr std::string_view kRawPrefix = "raw:";
  if (requested.starts_with(kRawPrefix)) {
    std::string raw = requested.substr(kRawPrefix.size());
    return ResolvedModel{.value = raw, .label = raw + " (raw)", .found = true};
  }
  for (const AgentModel& model : agent.models) {
    if (model.id != requested) continue;
    return ResolvedModel{
        .value = model.value.empty() ? model.id : model.value, .label = model.label, .found = true};
  }
  return ResolvedModel{};
}

ModelID SplitModelID(const std::string& id, const std::string& provider) {
  const size_t slash = id.find('/');
  if (slash != std::string::npos && slash != 0 && slash != id.size() - 1) {
    return ModelID{.provider = id.substr(0, slash), .model = id.substr(slash + 1)};
  }
  if (!provider.empty() && !id.empty()) return ModelID{.provider = provider, .model = id};
  return ModelID{};
}

std::vector<OpencodeProviderSpec> OpencodeProviderModels(const std::string& agent_name) {
  auto agent = ResolveAgent(agent_name);
  if (!agent || agent->kind != kKindOpencode) return {};
  std::map<std::string, std::vector<OpencodeModelSpec>> groups;
  for (const AgentModel& model : agent->models) {
    ModelID split = SplitModelID(model.id, model.provider);
    if (split.provider.empty() || split.model.empty()) continue;
    std::string label = model.label.empty() ? split.model : model.label;
    groups[split.provider].push_back(
        OpencodeModelSpec{.id = std::move(split.model), .label = std::move(label)});
  }
  std::vector<OpencodeProviderSpec> out;
  for (const AgentProvider& route : agent->providers) {
    auto group = groups.find(route.id);
    out.push_back(OpencodeProviderSpec{
        .id = route.id,
        .base_url_path = route.base_url_path,
        .protocol = route.protocol,
        .enabled = route.enabled,
        .npm = route.npm,
        .models = group == groups.end() ? std::vector<OpencodeModelSpec>{} : group->second,
    });
  }
  return out;
}

std::string ClaudePackageFromCatalog() {
  auto agent = StoredAgent(LoadCatalog(), kClaudeAgentName);
  return agent ? agent->runtime.package : "";
}

std::string ClaudeRegistryFromCatalog() {
  auto agent = StoredAgent(LoadCatalog(), kClaudeAgentName);
  return agent ? agent->runtime.registry : "";
}

std::string OpencodePinnedFromCatalog() {
  auto agent = ResolveAgent(kOpencodeAgentName);
  return agent ? std::string(util::TrimSpace(agent->runtime.pinned_version)) : "";
}

void InstallCatalogHooks() {
  installers::SetClaudePackageHook(ClaudePackageFromCatalog);
  installers::SetClaudeRegistryHook(ClaudeRegistryFromCatalog);
  installers::SetOpencodePinnedVersionHook(OpencodePinnedFromCatalog);
}

}  // namespace veldrin::agents
