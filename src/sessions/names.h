#pragma once

#include <array>
#include <string_view>

namespace veldrin::sessions {

// The platform's session paths, keys and status words. FakePlatform serves the same texts.

/// POST creates a session.
inline constexpr const char* kSessionsPath = "/v1/sessions";
/// One session: the prefix and the id escaped as one path segment.
inline constexpr const char* kSessionPrefix = "/v1/sessions/";
/// The session list: limit, then offset.
inline constexpr const char* kSessionListFormat = "/v1/sessions?limit={}&offset={}";
/// A session's events: the escaped id, the limit, then the offset.
inline constexpr const char* kSessionEventsFormat = "/v1/sessions/{}/events?limit={}&offset={}";

// Query prefixes of the filters, appended after the limit and the offset.
inline constexpr const char* kStatusFilter = "&status=";
inline constexpr const char* kAgentFilter = "&agent_id=";
inline constexpr const char* kInstanceFilter = "&compute_instance_id=";
inline constexpr const char* kEventTypeFilter = "&event_type=";
inline constexpr const char* kEventSinceFilter = "&since=";

// Keys of the create body besides `ttl`, `name` and `mode`.
inline constexpr const char* kAgentKey = "agent_id";
inline constexpr const char* kFirstMessageKey = "first_message";
inline constexpr const char* kEnvironmentKey = "environment";
/// The option switch lands as {kOptionSwitchKey: true} under kOptionObjectKey, merged into the
/// object under kOptionSourceKey when the body holds one.
inline constexpr const char* kOptionSourceKey = "config";
inline constexpr const char* kOptionObjectKey = "options";
inline constexpr const char* kOptionSwitchKey = "auto_publish";

/// The variable that gives the session mode when --mode is blank.
inline constexpr const char* kModeVariable = "VELDRIN_SESSION_MODE";

// Session statuses, compared exactly.
inline constexpr std::array<std::string_view, 3> kReadyStatuses = {"idle", "running", "ready"};
inline constexpr std::array<std::string_view, 3> kEndedStatuses = {"error", "deleted", "stopped"};

// --- The realtime exchanges of prompt, chat, cancel, publish and outcome ----------------------

/// The channel of the prompt exchange, and the one of the single-request commands.
inline constexpr const char* kConversationPath = "/v1/sessions/realtime";
inline constexpr const char* kCallChannelPath = "/v1/sessions/realtime/call";

/// The join of these exchanges: the value under the join's second key, the acknowledgement and
/// the key whose false refuses the join.
inline constexpr const char* kConversationClientValue = "veldrin-cli";
inline constexpr const char* kConversationJoinedMethod = "session.joined";
inline constexpr const char* kConversationJoinAcceptedKey = "accepted";
/// The acknowledgement of a prompt request.
inline constexpr const char* kPromptAcceptedMethod = "session.prompt.accepted";
/// An attachment part of a prompt: the file's name, its storage path.
inline constexpr const char* kPartNameKey = "name";
inline constexpr const char* kPartStorageKey = "ossId";

/// The status notifications of a conversation ("control" frames): the one that may end the wait
/// with its key and its end status, and the agent's own, only logged.
inline constexpr const char* kConversationStatusMethod = "session.status";
inline constexpr const char* kConversationStatusKey = "state";
inline constexpr const char* kConversationEndStatus = "completed";
inline constexpr const char* kAgentStatusMethod = "agent.status";

/// The update notifications of a conversation ("data" frames) and their kinds.
inline constexpr const char* kConversationUpdateMethod = "session.update";
inline constexpr const char* kUpdateKindKey = "kind";
inline constexpr const char* kTextChunkKind = "agent_message_chunk";
inline constexpr const char* kLabelKind = "tool_call";
inline constexpr const char* kTriggerKind = "tool_call_update";
inline constexpr const char* kUpdateLabelKey = "label";
inline constexpr const char* kUpdateDetailKey = "detail";
/// A trigger update is shown only with this status.
inline constexpr const char* kTriggerStatus = "failed";

/// The no-wait summary of a prompt.
inline constexpr const char* kSummarySessionKey = "session_id";
inline constexpr const char* kSummaryStatus = "sent";
inline constexpr const char* kSummaryMessage =
    "the prompt was accepted; its answer was not awaited";

/// The answers of the single requests.
inline constexpr const char* kCancelAnswerMethod = "cancel.result";
inline constexpr const char* kPublishAnswerMethod = "publish.result";
inline constexpr const char* kOutcomeAnswerMethod = "session.outcome.result";

// --- session run: its create body and the channel that follows its work -----------------------

/// The run's own keys in the create body. The first message (kFirstMessageKey) holds "text" and,
/// with attachments, a list of {kRunStorageKey, kRunFileNameKey} objects under kRunAttachmentsKey.
inline constexpr const char* kRunAttachmentsKey = "attachments";
inline constexpr const char* kRunStorageKey = "ossId";
inline constexpr const char* kRunFileNameKey = "filename";
/// --instance, and the environment value of the settings.
inline constexpr const char* kRunInstanceKey = "compute_instance_id";
inline constexpr const char* kRunEnvironmentKey = "env_name";

/// The channel of a run.
inline constexpr const char* kRunChannelPath = "/v1/sessions/run/realtime";
/// The run's join: the acknowledgement and the key whose false refuses the join.
inline constexpr const char* kRunJoinedMethod = "run.joined";
inline constexpr const char* kRunJoinOkKey = "ok";

/// The run's notifications ("control" frames): the status with its key and the status besides
/// "idle" that ends a run; the end of the first prompt; the start of a turn, only logged.
inline constexpr const char* kRunStatusMethod = "run.status";
inline constexpr const char* kRunStatusKey = "status";
inline constexpr const char* kRunEndStatus = "completed";
inline constexpr const char* kRunPromptDoneMethod = "run.prompt_done";
inline constexpr const char* kRunTurnMethod = "run.turn";

/// The run's events ("data" frames): the kind key and the three kinds, and the status that
/// gets a line of its own.
inline constexpr const char* kRunEventMethod = "session.event";
inline constexpr const char* kRunEventKindKey = "type";
inline constexpr const char* kRunTextKind = "text";
inline constexpr const char* kRunTitleKind = "title";
inline constexpr const char* kRunStatusKind = "status";
inline constexpr const char* kRunNotableStatus = "failed";

}  // namespace veldrin::sessions
