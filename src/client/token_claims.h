#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"
#include "util/error.h"
#include "util/jwt.h"

namespace veldrin::client {

/// The claims of a token, read without checking its signature (see util::DecodeJWTClaims).
using util::DecodeJWTClaims;

/// The "scope" claim of a token when it is a text, else empty.
std::string ClaimScope(const std::string& token);

/// Environment variables of the agent-token step: the agent's credential, a ready agent token,
/// and the base URL of the credentials service that trades the one for the other.
inline constexpr const char* kAgentKeyVar = "VELDRIN_AGENT_KEY";
inline constexpr const char* kAgentTokenVar = "VELDRIN_AGENT_TOKEN";
inline constexpr const char* kCredentialsServiceVar = "VELDRIN_CREDENTIALS_URL";
/// The path of the agent-token request under the credentials service's base URL.
inline constexpr const char* kAgentTokenPath = "/v1/agent-token";
inline constexpr const char* kAgentTokenCacheName = "agent-token.json";

/// Obtains a scoped agent token when the build offers the "agent-token" login method and installs
/// it, with its scope, in the settings; `force` asks the service anew, past the ready token and
/// the cache. Without the method it does nothing, or fails with `force`. The service's request
/// is not cancelled with the command; its own 10-second time-out bounds it.
util::Status FetchAgentToken(bool force);
/// The same with the build's answer and the clock given.
util::Status FetchAgentToken(bool force, bool method_offered, const platform::Clock& clock);

/// The cache file: the build's login_text as a folder when set, else the configuration folder,
/// joined with the cache file name.
std::string AgentTokenCachePath();
/// The cached token when it is still valid for more than 5 minutes; a cache that cannot be
/// decoded is removed.
std::optional<std::string> LoadCachedAgentToken(
    const platform::Clock& clock = platform::SystemClock());
/// Stores the token and its scope owner-only.
util::Status SaveCachedAgentToken(const std::string& token, const std::string& scope);

}  // namespace veldrin::client
