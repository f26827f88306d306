#pragma once

#include <atomic>
#include <ostream>

#include "realtime/messages.h"
#include "sessions/event_fields.h"
#include "util/waiter.h"

namespace veldrin::sessions {

/// What the status handler of a conversation shares with the exchange, across the read task.
struct ConversationSignals {
  /// Set once the platform has accepted the prompt.
  std::atomic<bool> accepted{false};
  /// The first raise is kept and every later one dropped; raising never blocks.
  util::Waiter<ChannelEnd> done;
};

/// Shows an update notification of a "data" frame: text chunks on `out` as they come (no
/// separator, flushed each), label and trigger lines on `err`; anything else is ignored.
void PrintUpdateEvent(const realtime::JsonRpcMessage& message, std::ostream& out,
                      std::ostream& err);

/// Logs the status notifications of "control" frames and raises `done` when, after acceptance,
/// the session reports "idle" or its end status.
void WatchConversationStatus(const realtime::JsonRpcMessage& message, ConversationSignals& signals);

}  // namespace veldrin::sessions
