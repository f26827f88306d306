#pragma once

namespace veldrin::remote {

/// The account on the instance that exec, shell and SSH use unless told another.
inline constexpr const char* kDefaultInstanceUser = "veldrin";

// The fixed texts of the instance channel. FakeInstanceChannel in the tests serves the same.

/// The channel path: "{}" is the instance id escaped as one path segment.
inline constexpr const char* kInstanceChannelPattern = "/v1/computer/instances/{}/channel";
/// The query parameter that carries the ticket, the connection's only credential.
inline constexpr const char* kTicketQueryKey = "ticket";

/// The join frame's `type` and the join reply's `type` that acknowledges it.
inline constexpr const char* kJoinFrameType = "channel";
inline constexpr const char* kJoinAckType = "joined";

/// The channel names a connection joins.
inline constexpr const char* kFsChannel = "fs";
inline constexpr const char* kAcpChannel = "acp";
inline constexpr const char* kExecChannel = "exec";
inline constexpr const char* kShellChannel = "shell";

/// The terminal of the exec and shell channels.
inline constexpr const char* kTerminalOpenMethod = "terminal/open";
inline constexpr const char* kTerminalInputMethod = "terminal/input";
inline constexpr const char* kTerminalOutputMethod = "terminal/output";
inline constexpr const char* kTerminalEndMethod = "terminal/exit";
inline constexpr const char* kTerminalIDKey = "terminalId";
inline constexpr const char* kTerminalDataKey = "data";
inline constexpr const char* kTerminalColsKey = "cols";
inline constexpr const char* kTerminalRowsKey = "rows";

}  // namespace veldrin::remote
