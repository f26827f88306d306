#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace veldrin::agents {

/// The kind of the npm agent, and the name it has in the built-in document.
inline constexpr const char* kKindOpencode = "opencode";
inline constexpr const char* kOpencodeAgentName = "opencode";
/// The kind of the vendor-cache agent, and its name.
inline constexpr const char* kKindClaude = "claude";
inline constexpr const char* kClaudeAgentName = "claude";

/// The schema version this client reads; 0 to 2 are brought up to it on load.
inline constexpr int64_t kCatalogVersion = 3;

/// Effort filled in by normalisation: the vendor-cache agent reads its level from this variable,
/// the npm agent takes it as this flag (a model variant).
inline constexpr const char* kClaudeEffortEnv = "CLAUDE_CODE_EFFORT_LEVEL";
inline constexpr const char* kOpencodeEffortFlag = "--variant";
inline constexpr const char* kDefaultModelFlag = "--model";
inline constexpr const char* kDefaultEffortLevel = "medium";

struct AgentVersionPolicy {
  std::string mode;
  bool operator==(const AgentVersionPolicy&) const = default;
};

/// How an agent is installed and started.
struct AgentRuntime {
  std::string package;
  std::string pinned_version;
  std::string command;
  std::string registry;
  /// Carried for the installers; nothing in the catalogue interprets it.
  AgentVersionPolicy version_policy;
  bool operator==(const AgentRuntime&) const = default;
};

/// How an agent reaches the model gateway.
struct AgentAuth {
  std::string token_provider;
  std::string base_url_env;
  std::string api_key_env;
  bool operator==(const AgentAuth&) const = default;
};

/// How a reasoning-effort level reaches an agent: mode "flag" (the flag and the level as
/// arguments), "env" (the level in the variable), or empty (no effort is passed).
struct AgentEffort {
  std::string mode;
  std::string env;
  std::string flag;
  std::string default_level;  // YAML "default"
  std::vector<std::string> allowed;
  bool operator==(const AgentEffort&) const = default;
};

struct AgentModel {
  std::string id;  // as a rule "provider/model"
  std::string label;
  /// Passed to the agent instead of the id when set.
  std::string value;
  /// The provider when `id` has no "provider/" part.
  std::string provider;
  bool is_default = false;  // YAML "default"
  bool is_small = false;    // YAML "small"
  bool operator==(const AgentModel&) const = default;
};

/// A model provider and its route on the gateway.
struct AgentProvider {
  std::string id;
  std::string base_url_path;
  std::string protocol;
  bool enabled = false;
  std::string npm;
  bool operator==(const AgentProvider&) const = default;
};

/// One agent of the catalogue, under its name in `AgentCatalogue::agents`.
struct AgentSpec {
  std::string kind;
  std::string label;
  AgentRuntime runtime;
  AgentAuth auth;
  std::string model_flag;
  AgentEffort effort;
  std::vector<AgentModel> models;
  /// Whether the catalogue gives a model list at all (an empty one included).
  bool has_models = false;
  std::string small_model;
  std::vector<AgentProvider> providers;
  std::map<std::string, std::string> env;
  std::vector<std::string> allowed_env;
  // Fields of catalogues before version 3: the first four are moved into runtime and auth on
  // load, the last two carried as read.
  std::string command;
  std::string token_provider;
  std::string base_url_env;
  std::string api_key_env;
  std::vector<std::string> args;
  std::string model_env;
  bool operator==(const AgentSpec&) const = default;
};

/// The agent catalogue: which agents the client runs and how. Every load builds a new one.
struct AgentCatalogue {
  int64_t version = 0;
  std::string default_agent;
  std::map<std::string, AgentSpec> agents;
  bool operator==(const AgentCatalogue&) const = default;
};

/// The five provider routes used where a catalogue names none for the npm agent.
std::vector<AgentProvider> DefaultProviders();

/// The catalogue used when neither a catalogue file nor the built-in document is usable:
/// "claude" (the default) and "opencode" with the default providers, not normalised. The first
/// call in a process writes one warning line on standard error, whatever the debug setting.
AgentCatalogue FallbackCatalog();

/// Brings the agents of a version 0-2 catalogue to the version 3 form in place: kinds from the
/// names, the old top-level fields moved where empty, default providers for an npm agent without
/// any. The version number itself is left to the caller.
void MigrateLegacyCatalog(AgentCatalogue& catalogue);

/// Fills an agent's defaults in place: model flag, effort mode by kind, the allowed levels and
/// the default level, the label from the name.
void NormalizeAgent(const std::string& name, AgentSpec& agent);

/// The model as an element of the JSON model listing: `id` always, every other key only when
/// it is not empty or false.
nlohmann::ordered_json EncodeAgentModel(const AgentModel& model);

}  // namespace veldrin::agents
