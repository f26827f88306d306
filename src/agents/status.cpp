#include "agents/status.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "agents/catalog_load.h"
#include "agents/lookups.h"
#include "installers/claude.h"
#include "installers/opencode.h"
#include "installers/version_probe.h"
#include "provision/layout.h"
#include "util/strings.h"

namespace veldrin::agents {
namespace {

// The first word of what an executable printed for the version argument.
std::string FirstVersionWord(std::string_view output) {
  const std::string_view text = util::TrimSpace(output);
  return std::string(text.substr(0, text.find_first_of(" \t\r\n")));
}

KindStatus ClaudeStatus() {
  KindStatus status;
  if (auto found = installers::ResolveClaudeExecutable()) status.binary = found->path;
  status.from_path = IsOutsideFolder(status.binary, provision::ClaudeVendorDir());
  status.version = installers::ClaudeInstalledVersion();
  if (status.version.empty() && !status.binary.empty()) {
    status.version = ProbeAgentVersion(status.binary);
  }
  return status;
}

KindStatus OpencodeStatus() {
  KindStatus status;
  installers::ExternalExecutable found = installers::OpencodeStatus();
  status.binary = std::move(found.path);
  status.reason = std::move(found.reason);
  status.from_path = IsOutsideFolder(status.binary, provision::OpencodeVendorDir());
  status.version = installers::OpencodeInstalledVersion();
  // An executable found outside was already run for its version while it was checked.
  if (status.version.empty()) status.version = FirstVersionWord(found.version_output);
  if (status.version.empty() && !status.binary.empty()) {
    status.version = ProbeAgentVersion(status.binary);
  }
  return status;
}

}  // namespace

nlohmann::ordered_json EncodeAgentStatus(const AgentStatus& row) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = row.name;
  out["label"] = row.label;
  out["kind"] = row.kind;
  out["default"] = row.is_default;
  if (!row.version.empty()) out["version"] = row.version;
  if (!row.binary.empty()) out["binary"] = row.binary;
  if (row.from_path) out["fromPath"] = true;
  if (!row.reason.empty()) out["reason"] = row.reason;
  return out;
}

std::vector<AgentStatus> ListAgentStatus() {
  const AgentCatalogue catalogue = LoadCatalog();
  std::vector<AgentStatus> rows;
  // The catalogue's map is ordered by name, byte by byte.
  for (const auto& [name, agent] : catalogue.agents) {
    KindStatus kind = AgentKindStatus(agent.kind);
    rows.push_back(AgentStatus{
        .name = name,
        .label = agent.label.empty() ? name : agent.label,
        .kind = agent.kind,
        .is_default = name == catalogue.default_agent,
        .version = std::move(kind.version),
        .binary = std::move(kind.binary),
        .from_path = kind.from_path,
        .reason = std::move(kind.reason),
    });
  }
  return rows;
}

KindStatus AgentKindStatus(const std::string& kind) {
  if (kind == kKindClaude) return ClaudeStatus();
  if (kind == kKindOpencode) return OpencodeStatus();
  return KindStatus{};
}

bool IsOutsideFolder(const std::string& binary, const std::string& folder) {
  return !binary.empty() && !binary.starts_with(folder);
}

std::string ProbeAgentVersion(const std::string& path, util::Duration limit) {
  auto output = installers::ProbeVersionOutput(path, kVersionProbeArgument, limit);
  if (!output) return "";
  return FirstVersionWord(*output);
}

util::Result<std::optional<std::vector<AgentModel>>> AgentModels(const std::string& name) {
  auto agent = ResolveAgent(name);
  if (!agent) return util::Failf("unknown agent {:?}", name);
  if (!agent->has_models) return std::optional<std::vector<AgentModel>>();
  return std::optional<std::vector<AgentModel>>(std::move(agent->models));
}

}  // namespace veldrin::agents
