#pragma once

#include <chrono>

#include "util/duration.h"

// The fixed texts of the agent session on an instance's "acp" channel, shared by the code and the
// test agents.

namespace veldrin::remote::acp {

/// The JSON-RPC methods the client sends.
inline constexpr const char* kInitializeMethod = "initialize";
inline constexpr const char* kNewSessionMethod = "session/new";
inline constexpr const char* kLoadSessionMethod = "session/load";
inline constexpr const char* kListSessionsMethod = "session/list";
inline constexpr const char* kPromptMethod = "session/prompt";
inline constexpr const char* kCancelMethod = "session/cancel";
/// The notification the agent streams while it works.
inline constexpr const char* kUpdateMethod = "session/update";

/// The key of the session id in the load, prompt and cancel parameters.
inline constexpr const char* kLoadSessionKey = "sessionId";
inline constexpr const char* kPromptSessionKey = "sessionId";
inline constexpr const char* kCancelSessionKey = "sessionId";
/// The working folder that new and loaded sessions are given.
inline constexpr const char* kSessionFolder = "~";

/// An attachment block of a prompt: its type, the prefix of its URI (then the file name) and the
/// key of its MIME type.
inline constexpr const char* kAttachmentType = "resource_link";
inline constexpr const char* kAttachmentURIPrefix = "storage://";
inline constexpr const char* kAttachmentMimeKey = "mimeType";

/// The kinds of a session update.
inline constexpr const char* kMessageKind = "agent_message_chunk";
inline constexpr const char* kToolCallKind = "tool_call";
inline constexpr const char* kToolUpdateKind = "tool_call_update";
inline constexpr const char* kIgnoredKind = "agent_thought_chunk";

/// The waits of the exchange.
inline constexpr util::Duration kResponseWait = std::chrono::seconds(30);
inline constexpr util::Duration kKeepAliveInterval = std::chrono::seconds(30);
inline constexpr util::Duration kPingWriteWait = std::chrono::seconds(5);
inline constexpr util::Duration kInterruptGrace = std::chrono::seconds(3);
/// The list-sessions wait gives up after this many messages without its response.
inline constexpr int kListSessionsMessageLimit = 100;
/// An update without a kind is logged with at most this many bytes of its parameters.
inline constexpr size_t kDebugParamsLimit = 200;

}  // namespace veldrin::remote::acp
