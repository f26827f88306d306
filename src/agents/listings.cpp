#include "agents/listings.h"

#include <nlohmann/json.hpp>

#include "util/json_writer.h"
#include "util/tab_writer.h"

namespace veldrin::agents {
namespace {

constexpr int kMinCellWidth = 0;
constexpr int kCellPadding = 2;

const char* Mark(bool on) { return on ? kListingMark : ""; }

std::string VersionCell(const AgentStatus& row) {
  if (!row.version.empty()) return row.version;
  return row.binary.empty() ? "not installed" : "unknown";
}

std::string BinaryCell(const AgentStatus& row) {
  if (!row.binary.empty()) return row.from_path ? row.binary + " (from PATH)" : row.binary;
  if (!row.reason.empty()) return "(unavailable: " + row.reason + ")";
  return "not found";
}

util::Status WriteJSON(std::ostream& out, const nlohmann::ordered_json& value, const char* what) {
  VELDRIN_TRY_ASSIGN(const std::string text, util::EncodeJSON(value, "  "));
  out << text << "\n";
  out.flush();
  if (!out) return util::Failf("write the {}: output stream failed", what);
  return {};
}

}  // namespace

util::Status RunCodeAgents(const CodeAgentsOptions& options, std::ostream& out) {
  const std::vector<AgentStatus> rows = ListAgentStatus();
  if (options.json) return PrintAgentsJSON(out, rows);
  PrintAgentsTable(out, rows);
  return {};
}

util::Status RunCodeModels(const CodeModelsOptions& options, std::ostream& out) {
  VELDRIN_TRY_ASSIGN(const auto models, AgentModels(options.agent));
  if (options.json) return PrintModelsJSON(out, options.agent, models);
  PrintModelsTable(out, options.agent, models);
  return {};
}

void PrintAgentsTable(std::ostream& out, const std::vector<AgentStatus>& rows) {
  util::TabWriter table(out, kMinCellWidth, kCellPadding);
  table.Write("NAME\tKIND\tLABEL\tDEFAULT\tVERSION\tBINARY\n");
  for (const AgentStatus& row : rows) {
    table.Write(row.name + "\t" + row.kind + "\t" + row.label + "\t" + Mark(row.is_default) + "\t" +
                VersionCell(row) + "\t" + BinaryCell(row) + "\n");
  }
  table.Flush();
}

util::Status PrintAgentsJSON(std::ostream& out, const std::vector<AgentStatus>& rows) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const AgentStatus& row : rows) array.push_back(EncodeAgentStatus(row));
  return WriteJSON(out, array, "agents listing");
}

void PrintModelsTable(std::ostream& out, const std::string& agent,
                      const std::optional<std::vector<AgentModel>>& models) {
  out << "Models for " << agent << ":\n";
  if (!models || models->empty()) {
    out << "No models are listed for this agent.\n";
    return;
  }
  util::TabWriter table(out, kMinCellWidth, kCellPadding);
  table.Write("ID\tLABEL\tPROVIDER\tDEFAULT\tSMALL\n");
  for (const AgentModel& model : *models) {
    table.Write(model.id + "\t" + model.label + "\t" + model.provider + "\t" +
                Mark(model.is_default) + "\t" + Mark(model.is_small) + "\n");
  }
  table.Flush();
}

util::Status PrintModelsJSON(std::ostream& out, const std::string& agent,
                             const std::optional<std::vector<AgentModel>>& models) {
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  document["agent"] = agent;
  document["models"] = nullptr;
  if (models) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const AgentModel& model : *models) list.push_back(EncodeAgentModel(model));
    document["models"] = std::move(list);
  }
  return WriteJSON(out, document, "models listing");
}

}  // namespace veldrin::agents
