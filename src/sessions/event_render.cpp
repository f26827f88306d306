#include "sessions/event_render.h"

#include <fmt/format.h>

#include <string>

#include "sessions/names.h"

namespace veldrin::sessions {
namespace {

// A member that is missing or not a text reads as "".
std::string TextAt(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void RenderSessionEvent(const realtime::JsonRpcMessage& message, std::ostream& out,
                        std::ostream& err) {
  if (message.method != kRunEventMethod || !message.params) return;
  const auto update = message.params->find("update");
  if (update == message.params->end() || !update->is_object()) return;
  const std::string kind = TextAt(*update, kRunEventKindKey);
  if (kind == kRunTextKind) {
    const auto content = update->find("content");
    if (content == update->end() || !content->is_object()) return;
    const std::string text = TextAt(*content, "text");
    if (text.empty()) return;
    // Flushed per chunk, so that a reader on a pipe sees the text as it streams.
    out << text << std::flush;
    return;
  }
  if (kind == kRunTitleKind) {
    if (const std::string title = TextAt(*update, "title"); !title.empty()) {
      err << fmt::format("== {}\n", title);
    }
  } else if (kind == kRunStatusKind) {
    const std::string title = TextAt(*update, "title");
    if (TextAt(*update, "status") == kRunNotableStatus && !title.empty()) {
      err << fmt::format("!! failed: {}\n", title);
    }
  } else {
    return;
  }
  err << fmt::format("  {}\n", message.raw_payload);
}

}  // namespace veldrin::sessions
