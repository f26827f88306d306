#pragma once

#include <string>

namespace veldrin::shell {

/// The per-scope switch is this prefix followed by the scope word in upper case
/// (VELDRIN_SCOPE_COMPUTER); exactly "true"/"1" or "false"/"0" decide.
inline constexpr const char* kScopeSwitchPrefix = "VELDRIN_SCOPE_";
/// Either word in a token's scope opens the "computer" scope.
inline constexpr const char* kComputerScopeWords[] = {"computer:use", "computer:admin"};
/// The audience of tokens issued to the platform's own agents.
inline constexpr const char* kAgentAudience = "veldrin-agent";

/// True when the scope (a command group's word: "user", "session", "page", "drive", "computer")
/// is enabled for this process. The first answer for a word stays for the rest of the process.
bool ScopeEnabled(const std::string& scope);

/// True when the access token's "aud" claim is a text equal to the agents' audience.
bool TokenAudienceMatches();

/// Forgets every answer of ScopeEnabled; for tests, which ask again in one process.
void ClearScopeCache();

}  // namespace veldrin::shell
