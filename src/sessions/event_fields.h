#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "realtime/channel_client.h"
#include "realtime/messages.h"
#include "util/json_fields.h"

namespace veldrin::sessions {

// Reading the notifications of a session's channels, shared by the run's and the conversation's
// handlers: both ignore what they cannot read rather than fail the exchange.

/// Why the wait for a session's answer ended, besides its timer and its context.
enum class ChannelEnd { kFinished, kLost };

/// "cli-N" with the client's next request number.
std::string NextRequestID(realtime::ChannelClient& client);

/// Whether a join acknowledgement refuses the join. Only an explicit false under `key` refuses: no
/// params, no flag or a flag of another type let the client in.
bool JoinRefused(const realtime::JsonRpcMessage& ack, const char* key);

/// The update object of a notification of this method; null for another method, or when the
/// params hold no update object.
const nlohmann::json* UpdateOf(const realtime::JsonRpcMessage& message, const char* method);

/// Writes the text of a chunk update's content to `out` exactly as it came, flushed; nothing when
/// the content is no object or its text is missing, not a text or empty.
void WriteTextChunk(const nlohmann::json& update, std::ostream& out);

}  // namespace veldrin::sessions
