/*
 * Handles the notifications of a conversation: one function prints its updates, the other turns
 * status reports into the signal that ends the exchange. They share no state; only the status side
 * touches ConversationSignals, whose `accepted` flag must be set elsewhere before a finish can be
 * raised.
 */
#include "sessions/update_events.h"

#include <fmt/format.h>

#include <string>

#include "sessions/event_fields.h"
#include "sessions/names.h"
#include "settings/log.h"

namespace veldrin::sessions {

void PrintUpdateEvent(const realtime::JsonRpcMessage& message, std::ostream& out,
                      std::ostream& err) {
  const nlohmann::json* update = UpdateOf(message, kConversationUpdateMethod);
  if (update == nullptr) return;
  const std::string kind = util::TextMember(*update, kUpdateKindKey);
  if (kind == kTextChunkKind) {
    WriteTextChunk(*update, out);
  } else if (kind == kLabelKind) {
    const std::string label = util::TextMember(*update, kUpdateLabelKey);
    // A label line without its label is dropped, while a missing status still prints the label.
    if (label.empty()) return;
    err << fmt::format("[{}] {}\n", label, util::TextMember(*update, "status"));
  } else if (kind == kTriggerKind) {
    if (util::TextMember(*update, "status") != kTriggerStatus) return;
    err << fmt::format("[{}] {}\n", kTriggerStatus, util::TextMember(*update, kUpdateDetailKey));
  }
}

void WatchConversationStatus(const realtime::JsonRpcMessage& message,
                             ConversationSignals& signals) {
  if (!message.params) return;
  if (message.method == kConversationStatusMethod) {
    const std::string status = util::TextMember(*message.params, kConversationStatusKey);
    settings::Debugf("session: status {}", status);
    // An "idle" reported before the prompt was accepted describes the session's earlier rest, not
    // the end of this exchange.
    if (!signals.accepted) return;
    if (status == "idle" || status == kConversationEndStatus) {
      signals.done.Offer(ChannelEnd::kFinished);
    }
  } else if (message.method == kAgentStatusMethod) {
    settings::Debugf("session: agent status {}", util::TextMember(*message.params, "status"));
  }
}

}  // namespace veldrin::sessions
