/*
 * Builds the environment handed to the "claude" agent as a list of "name=value" texts. One entry
 * point gathers the process environment, the catalogue entry and the switches, and the other turns
 * such inputs into the list without reading the environment itself. The steps run in a fixed order
 * in which a later one overrides an earlier one, so moving a step changes which value the agent
 * sees.
 */
#include "agents/child_env.h"

#include "agents/lookups.h"
#include "agents/name_sets.h"
#include "client/resolve.h"
#include "platform/env.h"
#include "settings/log.h"
#include "util/strings.h"
#include "util/url.h"

namespace veldrin::agents {
namespace {

// The stripped names and prefixes are dropped in every case; the clean names and their prefix
// count only when the clean-environment switch is on.
bool Dropped(const ChildEnvInputs& inputs, std::string_view name) {
  if (IsClaudeStrippedEnv(name) || HasClaudeStrippedEnvPrefix(name)) return true;
  if (!inputs.clean_env) return false;
  for (std::string_view clean : kClaudeCleanEnvNames) {
    if (name == clean) return true;
  }
  return name.starts_with(kClaudeCleanEnvPrefix);
}

bool HasName(std::string_view entry, std::string_view name) {
  // Requiring "=" right after the name keeps "PATH" from matching "PATHEXT=x". The size test comes
  // first so that the index stays inside the entry.
  return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

// The result points into env and is valid only until the list changes.
const std::string* FindEnvEntry(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& entry : env) {
    if (HasName(entry, name)) return &entry;
  }
  return nullptr;
}

// Scheme, host and port, the port filled in for the two web schemes; "" for a text that is no
// absolute URL, which then matches nothing.
std::string OriginOf(const std::string& url) {
  auto parts = util::ParseUrl(url);
  if (!parts || parts->scheme.empty() || parts->host.empty()) return "";
  std::string port = parts->port;
  if (port.empty()) port = parts->scheme == "https" ? "443" : parts->scheme == "http" ? "80" : "";
  // The path is left out and the host lower-cased, so two https URLs of one host compare equal
  // when one writes port 443 and the other writes none.
  return parts->scheme + "://" + util::ToLower(parts->host) + ":" + port;
}

}  // namespace

std::string_view EnvEntryName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

void SetEnvEntry(std::vector<std::string>& env, std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  for (std::string& existing : env) {
    if (HasName(existing, name)) {
      existing = std::move(entry);
      return;
    }
  }
  env.push_back(std::move(entry));
}

void RemoveEnvEntries(std::vector<std::string>& env, std::string_view name) {
  std::erase_if(env, [name](const std::string& entry) { return HasName(entry, name); });
}

std::vector<std::string> EnvEntryList(std::vector<std::string> entries,
                                      const std::function<bool(std::string_view name)>& drop) {
  // Calling an empty std::function would throw, so without a filter the entries pass unchanged.
  if (drop) {
    std::erase_if(entries, [&drop](const std::string& entry) { return drop(EnvEntryName(entry)); });
  }
  return entries;
}

std::vector<std::string> InheritedEnvList(const std::function<bool(std::string_view name)>& drop) {
  return EnvEntryList(platform::EnvironmentEntries(), drop);
}

std::vector<std::string> BuildChildEnvFrom(const ChildEnvInputs& inputs, const std::string& key,
                                           bool gateway) {
  std::vector<std::string> env = EnvEntryList(
      inputs.inherited, [&inputs](std::string_view name) { return Dropped(inputs, name); });
  // Comes after the filter, so the catalogue can set a name that was dropped from the inherited
  // entries.
  for (const auto& [name, value] : inputs.agent.env) SetEnvEntry(env, name, value);

  const std::string& base_env = inputs.agent.auth.base_url_env;
  if (!base_env.empty()) {
    const std::string* inherited = FindEnvEntry(env, base_env);
    // The 1 skips the "=". The value is copied because SetEnvEntry may replace the entry it comes
    // from. It may be the catalogue's value as well as an inherited one.
    const std::string current =
        inherited != nullptr ? inherited->substr(base_env.size() + 1) : std::string();
    // An empty value counts as unset. Without the override, a value of the gateway's own origin is
    // kept with its path, and one pointing elsewhere is kept only when no key is handed over.
    if (inputs.force_gateway || current.empty()) {
      SetEnvEntry(env, base_env, inputs.gateway_url);
    } else if (gateway && OriginOf(current) != OriginOf(inputs.gateway_url)) {
      // The key is about to be handed to whatever this variable names: it goes to the gateway
      // alone.
      settings::Debugf("agent environment: {} points elsewhere than the gateway; replaced",
                       base_env);
      SetEnvEntry(env, base_env, inputs.gateway_url);
    }
  }
  if (gateway && !inputs.agent.auth.api_key_env.empty()) {
    SetEnvEntry(env, inputs.agent.auth.api_key_env, key);
  }
  // Runs after the catalogue's variables and the key are set, so neither can bring these names
  // back.
  for (const char* name : kClaudeRemovedEnv) RemoveEnvEntries(env, name);
  for (const char* entry : kClaudeAppendedEnv) {
    // An inherited entry of the same name would stand first and win in most readers.
    RemoveEnvEntries(env, EnvEntryName(entry));
    env.emplace_back(entry);
  }
  return env;
}

std::vector<std::string> BuildChildEnv(const std::string& key, bool gateway) {
  ChildEnvInputs inputs{
      .inherited = platform::EnvironmentEntries(),
      .agent = LookupAgentSpec(kClaudeAgentName),
      .gateway_url = client::WebURL(),
      .clean_env = platform::GetEnv(kClaudeCleanEnvSwitch) == "1",
      .force_gateway = platform::GetEnv(kClaudeGatewayOverrideVar) == "1",
  };
  return BuildChildEnvFrom(inputs, key, gateway);
}

}  // namespace veldrin::agents
