#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "agents/catalog.h"
#include "agents/status.h"
#include "util/error.h"

namespace veldrin::agents {

/// The default-agent and model marks of both tables.
inline constexpr const char* kListingMark = "\u2713";
/// The agent `models` lists when the command has no inherited agent flag.
inline constexpr const char* kModelsFallbackAgent = "claude";

struct CodeAgentsOptions {
  bool json = false;
};

struct CodeModelsOptions {
  std::string agent;  // the agent flag's value (its default: the catalogue's default agent)
  bool json = false;
};

/// `code agents`: the status rows as a table, or as a JSON array. Only a JSON write fails.
util::Status RunCodeAgents(const CodeAgentsOptions& options, std::ostream& out);
/// `code models`: the agent's models as a title line and a table, or as a JSON object. An
/// unknown agent is returned unchanged and nothing is printed.
util::Status RunCodeModels(const CodeModelsOptions& options, std::ostream& out);

/// Six columns: name, kind, label, default mark, version, executable.
void PrintAgentsTable(std::ostream& out, const std::vector<AgentStatus>& rows);
/// An array of rows, two-space indent, one newline after it.
util::Status PrintAgentsJSON(std::ostream& out, const std::vector<AgentStatus>& rows);
/// A title line naming the agent, then five columns (id, label, provider, default and small
/// marks), or one line for an agent without models.
void PrintModelsTable(std::ostream& out, const std::string& agent,
                      const std::optional<std::vector<AgentModel>>& models);
/// {"agent": ..., "models": [...]}, `models` null when the agent has no model list at all.
util::Status PrintModelsJSON(std::ostream& out, const std::string& agent,
                             const std::optional<std::vector<AgentModel>>& models);

}  // namespace veldrin::agents
