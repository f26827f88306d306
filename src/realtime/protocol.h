#pragma once

// The fixed names of the platform's realtime protocols: method names and params keys by role.
// Shared by the builders here, the session and remote-access commands, and the test platform.

namespace veldrin::realtime::protocol {

/// The outer frame's kinds.
inline constexpr const char* kControlFrame = "control";
inline constexpr const char* kDataFrame = "data";

/// The session channel's methods.
inline constexpr const char* kJoinMethod = "join";
inline constexpr const char* kLeaveMethod = "leave";
inline constexpr const char* kTextMethod = "session.prompt";
inline constexpr const char* kCancelMethod = "cancel";
inline constexpr const char* kOutcomeMethod = "session.outcome";
inline constexpr const char* kPublishMethod = "publish";
inline constexpr const char* kPingMethod = "ping";
inline constexpr const char* kPongMethod = "pong";

/// The session channel's params keys.
inline constexpr const char* kJoinSessionKey = "sessionId";
inline constexpr const char* kJoinValueKey = "client";
inline constexpr const char* kLeaveSessionKey = "sessionId";
inline constexpr const char* kTextSessionKey = "sessionId";
inline constexpr const char* kTextKey = "text";
inline constexpr const char* kTextPartsKey = "parts";
// The cancel request names its session apart from the join's.
inline constexpr const char* kCancelSessionKey = "session";
inline constexpr const char* kOutcomeSessionKey = "sessionId";
inline constexpr const char* kOutcomeSubjectKey = "subjectId";
inline constexpr const char* kOutcomeKey = "outcome";
inline constexpr const char* kOutcomeNoteKey = "note";
inline constexpr const char* kOutcomeQuestionsKey = "questionSet";
inline constexpr const char* kPublishSessionKey = "sessionId";
inline constexpr const char* kPublishVersionKey = "version";
inline constexpr const char* kPublishOptionsKey = "options";

/// The handshake header that carries "Bearer <token>", in canonical form.
inline constexpr const char* kAuthHeader = "Authorization";

/// The instance channel's keep-alive: the client's heartbeat and the answer to the platform's
/// keep-alive notification.
inline constexpr const char* kHeartbeatMethod = "ping";
inline constexpr const char* kHeartbeatTimeKey = "ts";
inline constexpr const char* kKeepAliveMethod = "keepalive";
inline constexpr const char* kKeepAliveKey = "ts";
inline constexpr const char* kKeepAliveAnswerMethod = "keepalive.ack";
inline constexpr const char* kKeepAliveAnswerKey = "ts";

}  // namespace veldrin::realtime::protocol
