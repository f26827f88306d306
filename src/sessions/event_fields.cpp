#include "sessions/event_fields.h"

namespace veldrin::sessions {

std::string TextMember(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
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
  const std::string text = TextMember(*content, "text");
  if (text.empty()) return;
  // Flushed per chunk, so that a reader on a pipe sees the text as it streams.
  out << text << std::flush;
}

}  // namespace veldrin::sessions
