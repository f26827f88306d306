#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/catalog.h"

namespace veldrin::agents {

/// Exactly "1": the vendor-cache agent's base-URL variable is set to the gateway whatever the
/// inherited value.
inline constexpr const char* kClaudeGatewayOverrideVar = "VELDRIN_CLAUDE_GATEWAY_OVERRIDE";

/// Variables dropped from the vendor-cache agent's environment after everything else: credentials
/// that the agent would prefer over the gateway key.
inline constexpr const char* kClaudeRemovedEnv[] = {"ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN"};
/// Entries that end the vendor-cache agent's environment: the client installs and verifies the
/// agent itself, and the agent's reports would go to its maker instead of the gateway.
inline constexpr const char* kClaudeAppendedEnv[] = {
    "DISABLE_AUTOUPDATER=1",
    "DISABLE_TELEMETRY=1",
    "DISABLE_ERROR_REPORTING=1",
};

/// The environment entries unchanged and in their order, less those whose name (`EnvEntryName`)
/// `drop` (when given) is true for.
std::vector<std::string> EnvEntryList(std::vector<std::string> entries,
                                      const std::function<bool(std::string_view name)>& drop);
/// The client's environment as entries, as `EnvEntryList` builds them.
std::vector<std::string> InheritedEnvList(
    const std::function<bool(std::string_view name)>& drop = nullptr);

/// The name of an environment entry: the text before its first "=" (the whole text without one).
std::string_view EnvEntryName(std::string_view entry);
/// Replaces in place the first entry of the name, else appends "name=value".
void SetEnvEntry(std::vector<std::string>& env, std::string_view name, std::string_view value);
/// Drops every entry of the name; the others keep their order.
void RemoveEnvEntries(std::vector<std::string>& env, std::string_view name);

/// What the vendor-cache agent's environment is built from.
struct ChildEnvInputs {
  std::vector<std::string> inherited;  // the environment's entries in their order
  AgentSpec agent;                     // the completed catalogue entry of "claude"
  std::string gateway_url;             // the gateway's base URL
  bool clean_env = false;              // the clean-environment switch is on
  bool force_gateway = false;          // the base-URL override is on
};

/// The environment of the vendor-cache agent from the process's environment, the completed
/// catalogue entry of "claude" and the gateway URL: inherited names of the launcher's sets
/// dropped, the catalogue's `env`, the base-URL variable, the key only when `gateway` is true,
/// two credentials removed and three fixed entries at the end.
std::vector<std::string> BuildChildEnv(const std::string& key, bool gateway);
/// The same from explicit inputs.
std::vector<std::string> BuildChildEnvFrom(const ChildEnvInputs& inputs, const std::string& key,
                                           bool gateway);

}  // namespace veldrin::agents
