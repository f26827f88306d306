#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agents/catalog.h"
#include "agents/opencode_config.h"

namespace veldrin::agents {

/// The token provider every "opencode" agent gets on completion, whatever its catalogue says.
inline constexpr const char* kOpencodeTokenProvider = "veldrin-cli-token";
/// The gateway variables every agent of the vendor-cache kind (or of no kind) gets on completion.
inline constexpr const char* kClaudeBaseURLEnv = "ANTHROPIC_BASE_URL";
inline constexpr const char* kClaudeAPIKeyEnv = "ANTHROPIC_AUTH_TOKEN";

// Every lookup below loads the catalogue anew and never fails.

/// The names of the catalogue's agents, in ascending byte order.
std::vector<std::string> AgentNames();
std::vector<std::string> AgentNames(const AgentCatalogue& catalogue);
/// `defaultAgent` when it names an agent of the catalogue, else "".
std::string DefaultAgentName();
std::string DefaultAgentName(const AgentCatalogue& catalogue);
/// The named agent, completed; none for an unknown name.
std::optional<AgentSpec> ResolveAgent(const std::string& name);
/// The named agent completed; for an unknown name the default agent completed, and when that is
/// unknown too an empty agent completed (as the vendor-cache kind).
AgentSpec LookupAgentSpec(const std::string& name);

/// The agent as the launcher uses it. Kind "opencode": reserved names out of `env`, no gateway
/// variables, the program's token provider, the active site's routes and models in place of the
/// catalogue's lists when the site carries any. The vendor-cache kind or no kind: the two gateway
/// variable names, `env` cut to the names `allowedEnv` may admit. Any other kind: unchanged.
AgentSpec CompleteAgentSpec(AgentSpec agent);

struct ResolvedModel {
  std::string value;  // what the agent is given
  std::string label;
  bool found = false;
};
/// "raw:x" gives x (label "x (raw)") without consulting the catalogue; otherwise the model whose
/// id equals the text exactly, its `value` or else its id. Unknown: empty and not found.
ResolvedModel ResolveModel(const AgentSpec& agent, const std::string& requested);

struct ModelID {
  std::string provider;
  std::string model;
};
/// "a/b/c" gives a and b/c; an id without an inner "/" gives the given provider and the whole id
/// when both are not empty; otherwise both parts are empty.
ModelID SplitModelID(const std::string& id, const std::string& provider);

/// The npm agent's providers, in order and enabled or not, each with its models (names without
/// the "provider/" part); models of a provider without a route are left out. Empty for an unknown
/// agent or one of another kind.
std::vector<OpencodeProviderSpec> OpencodeProviderModels(const std::string& agent_name);

/// `runtime.package` and `runtime.registry` of the stored agent "claude", or "".
std::string ClaudePackageFromCatalog();
std::string ClaudeRegistryFromCatalog();
/// `runtime.pinnedVersion` of the completed npm agent, trimmed, or "".
std::string OpencodePinnedFromCatalog();

/// Gives the installers the three catalogue hooks above; called once at start-up. The installers
/// call them whenever they need a value.
void InstallCatalogHooks();

}  // namespace veldrin::agents
