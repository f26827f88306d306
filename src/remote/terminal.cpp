#include "remote/terminal.h"

#include "remote/names.h"

namespace veldrin::remote {
namespace {

constexpr int64_t kOpenRequestId = 1;

}  // namespace

instances::Json TerminalOpenRequest(int cols, int rows) {
  return {{"jsonrpc", "2.0"},
          {"id", kOpenRequestId},
          {"method", kTerminalOpenMethod},
          {"params", {{kTerminalColsKey, cols}, {kTerminalRowsKey, rows}}}};
}

instances::Json TerminalInputNotification(const std::string& terminal_id, std::string_view data) {
  return {{"jsonrpc", "2.0"},
          {"method", kTerminalInputMethod},
          {"params", {{kTerminalIDKey, terminal_id}, {kTerminalDataKey, std::string(data)}}}};
}

std::optional<std::string> TerminalIdOf(std::string_view reply) {
  const instances::Json object = instances::Json::parse(reply, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  const auto result = object.find("result");
  if (result == object.end() || !result->is_object()) return std::nullopt;
  const auto id = result->find(kTerminalIDKey);
  if (id == result->end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return id->get<std::string>();
}

std::optional<std::string_view> TerminalOutputOf(const instances::Json& message) {
  const auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return std::nullopt;
  const auto data = params->find(kTerminalDataKey);
  if (data == params->end() || !data->is_string()) return std::nullopt;
  return data->get_ref<const std::string&>();
}

}  // namespace veldrin::remote
