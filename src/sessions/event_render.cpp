#include "sessions/event_render.h"

#include <fmt/format.h>

#include <string>

#include "sessions/event_fields.h"
#include "sessions/names.h"

namespace veldrin::sessions {

void RenderSessionEvent(const realtime::JsonRpcMessage& message, std::ostream& out,
                        std::ostream& err) {
  const nlohmann::json* update = UpdateOf(message, kRunEventMethod);
  if (update == nullptr) return;
  const std::string kind = util::TextMember(*update, kRunEventKindKey);
  if (kind == kRunTextKind) {
    WriteTextChunk(*update, out);
    return;
  }
  if (kind == kRunTitleKind) {
    if (const std::string title = util::TextMember(*update, "title"); !title.empty()) {
      err << fmt::format("== {}\n", title);
    }
  } else if (kind == kRunStatusKind) {
    const std::string title = util::TextMember(*update, "title");
    if (util::TextMember(*update, "status") == kRunNotableStatus && !title.empty()) {
      err << fmt::format("!! failed: {}\n", title);
    }
  } else {
    return;
  }
  err << fmt::format("  {}\n", message.raw_payload);
}

}  // namespace veldrin::sessions
