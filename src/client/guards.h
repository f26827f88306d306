#pragma once

#include <string>

#include "util/error.h"

namespace veldrin::client {

/// The session-subcommand switch is this prefix followed by the subcommand's name in upper case
/// (VELDRIN_SESSION_CMD_CREATE); "1", "yes", "true" and "0", "no", "false" in any letter case.
inline constexpr const char* kSessionSwitchPrefix = "VELDRIN_SESSION_CMD_";
/// The scope word that lets a scoped token run every session subcommand.
inline constexpr const char* kSessionScopeWord = "session:write";

/// Fails when no API base URL is configured.
util::Status RequireBaseURL();
/// Fails when there is no access token, telling a failed renewal apart from a missing login.
util::Status RequireLogin();
/// True when the session subcommand may run for this user.
bool GuardCommand(const std::string& name);

}  // namespace veldrin::client
