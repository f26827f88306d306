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

// --- session run: its create body and the channel that follows its work -----------------------

/// The run's own keys in the create body. The first message holds "text" and, with attachments,
/// a list of {kRunStorageKey, kRunFileNameKey} objects under kRunAttachmentsKey.
inline constexpr const char* kRunFirstMessageKey = "first_message";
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
