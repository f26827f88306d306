#pragma once

#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agents/catalog.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::agents {

/// The argument that makes an agent print its version, and how long the probe may take.
inline constexpr const char* kVersionProbeArgument = "--version";
inline constexpr util::Duration kVersionProbeLimit = std::chrono::seconds(2);

/// One row of the agents listing.
struct AgentStatus {
  std::string name;
  std::string label;  // the name when the catalogue gives none
  std::string kind;
  bool is_default = false;
  std::string version;
  std::string binary;
  bool from_path = false;  // the executable lies outside the client's folder for the agent
  std::string reason;      // why the npm agent cannot be used
  bool operator==(const AgentStatus&) const = default;
};

/// The row as an element of the JSON listing: `name`, `label`, `kind`, `default` always;
/// `version`, `binary`, `fromPath` and `reason` only when not empty or false.
nlohmann::ordered_json EncodeAgentStatus(const AgentStatus& row);

/// What is installed for an agent kind.
struct KindStatus {
  std::string version;
  std::string binary;
  bool from_path = false;
  std::string reason;
  bool operator==(const KindStatus&) const = default;
};

/// One row per catalogue agent (as stored, not completed), in ascending order of name.
std::vector<AgentStatus> ListAgentStatus();
/// The installed executable and version for the kind; all empty for a kind of neither agent.
KindStatus AgentKindStatus(const std::string& kind);
/// True when the binary is not empty and its text does not begin with the folder's.
bool IsOutsideFolder(const std::string& binary, const std::string& folder);

/// The first word the executable prints for the version argument; "" when it cannot start,
/// fails, prints nothing but blanks or runs past the limit.
std::string ProbeAgentVersion(const std::string& path, util::Duration limit = kVersionProbeLimit);

/// The completed agent's models in catalogue order; none when the agent has no model list at
/// all. An unknown agent is an error naming it.
util::Result<std::optional<std::vector<AgentModel>>> AgentModels(const std::string& name);

}  // namespace veldrin::agents
