#include "sessions/event_fields.h"

#include <fmt/format.h>

namespace veldrin::sessions {

std::string NextRequestID(realtime::ChannelClient& client) {
  return fmt::format("cli-{}", client.NextID());
}

bool JoinRefused(const realtime::JsonRpcMessage& ack, const char* key) {
  if (!ack.params) return false;
  const auto flag = ack.params->find(key);
  return flag != ack.params->end() && flag->is_boolean() && !flag->get<bool>();
}

const nlohmann::json* UpdateOf(const realtime::JsonRpcMessage& message, const char* method) {
  if (message.method != method || !message.params) return nullptr;
  const auto update = message.params->find("update");
  if (update == message.params->end() || !update->is_object()) return nullptr;
  return &*update;
}

void WriteTextChunk(const nlohmann::json& update, std::ostream& out) {
  const auto content = update.find("content");
  if (content == update.end() || !content->is_object()) return;
  const std::string text = util::TextMember(*content, "text");
  if (text.empty()) return;
  // Flushed per chunk, so that a reader on a pipe sees the text as it streams.
  out << text << std::flush;
}

}  // namespace veldrin::sessions
