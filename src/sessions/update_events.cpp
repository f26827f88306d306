#include "sessions/update_events.h"

#include <fmt/format.h>

#include <string>

#include "sessions/names.h"
#include "settings/log.h"

namespace veldrin::sessions {
namespace {

// A member that is missing or no JSON string reads as "".
std::string TextOf(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace

void PrintUpdateEvent(const realtime::JsonRpcMessage& message, std::ostream& out,
                      std::ostream& err) {
  if (message.method != kConversationUpdateMethod || !message.params) return;
  const auto update = message.params->find("update");
  if (update == message.params->end() || !update->is_object()) return;
  const std::string kind = TextOf(*update, kUpdateKindKey);
  if (kind == kTextChunkKind) {
    const auto content = update->find("content");
    if (content == update->end() || !content->is_object()) return;
    const std::string text = TextOf(*content, "text");
    if (text.empty()) return;
    out << text;
    out.flush();
  } else if (kind == kLabelKind) {
    const std::string label = TextOf(*update, kUpdateLabelKey);
    if (label.empty()) return;
    err << fmt::format("[{}] {}\n", label, TextOf(*update, "status"));
  } else if (kind == kTriggerKind) {
    if (TextOf(*update, "status") != kTriggerStatus) return;
    err << fmt::format("[{}] {}\n", kTriggerStatus, TextOf(*update, kUpdateDetailKey));
  }
}

void WatchConversationStatus(const realtime::JsonRpcMessage& message,
                             ConversationSignals& signals) {
  if (!message.params) return;
  if (message.method == kConversationStatusMethod) {
    const std::string status = TextOf(*message.params, kConversationStatusKey);
    settings::Debugf("session: status {}", status);
    if (!signals.accepted) return;
    if (status == "idle" || status == kConversationEndStatus) {
      signals.done.Offer(ConversationEnd::kFinished);
    }
  } else if (message.method == kAgentStatusMethod) {
    settings::Debugf("session: agent status {}", TextOf(*message.params, "status"));
  }
}

}  // namespace veldrin::sessions
