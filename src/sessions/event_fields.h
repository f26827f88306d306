#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "realtime/messages.h"

namespace veldrin::sessions {

// Reading the notifications of a session's channels, shared by the run's and the conversation's
// handlers: both ignore what they cannot read rather than fail the exchange.

/// A member that is missing or not a text reads as "".
std::string TextMember(const nlohmann::json& object, const char* key);

/// The update object of a notification of this method; null for another method, or when the
/// params hold no update object.
const nlohmann::json* UpdateOf(const realtime::JsonRpcMessage& message, const char* method);

/// Writes the text of a chunk update's content to `out` exactly as it came, flushed; nothing when
/// the content is no object or its text is missing, not a text or empty.
void WriteTextChunk(const nlohmann::json& update, std::ostream& out);

}  // namespace veldrin::sessions
