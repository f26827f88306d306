#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/clock.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::net {
class WebSocket;
}

namespace veldrin::realtime {

/// Writes one text message on the caller's connection.
using MessageWriter = std::function<util::Status(std::string_view text)>;
/// Stops a background task and returns once it has ended; harmless to call again.
using StopFunction = std::function<void()>;

/// The heartbeat of an instance channel: every interval (0 means 25 seconds), the first one an
/// interval after the start, writes {"jsonrpc":"2.0","method":"ping","params":{<time key>: Unix
/// milliseconds}} under the caller's write lock. Write errors are ignored. The task runs until the
/// returned function is called, whatever happens to the connection.
StopFunction StartChannelHeartbeat(net::WebSocket& conn, std::mutex& write_lock,
                                   util::Duration interval,
                                   const platform::Clock& clock = platform::SystemClock());
StopFunction StartChannelHeartbeat(MessageWriter write, std::mutex& write_lock,
                                   util::Duration interval,
                                   const platform::Clock& clock = platform::SystemClock());

/// Answers the platform's keep-alive notification on an instance channel with the number it
/// carried (0 when missing or not a number), under the caller's write lock; a write error is
/// ignored. False, and nothing written, for any other message.
bool AnswerInstancePing(net::WebSocket& conn, std::mutex& write_lock,
                        const nlohmann::json& message);
bool AnswerInstancePing(const MessageWriter& write, std::mutex& write_lock,
                        const nlohmann::json& message);

}  // namespace veldrin::realtime
