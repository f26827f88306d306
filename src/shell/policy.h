#pragma once

#include <map>
#include <mutex>
#include <string>

namespace veldrin::shell {

/// The per-scope switch is this prefix followed by the scope word in upper case
/// (VELDRIN_SCOPE_COMPUTER); exactly "true"/"1" or "false"/"0" decide.
inline constexpr const char* kScopeSwitchPrefix = "VELDRIN_SCOPE_";
/// Either word in a token's scope opens the "computer" scope.
inline constexpr const char* kComputerScopeWords[] = {"computer:use", "computer:admin"};
/// The audience of tokens issued to the platform's own agents.
inline constexpr const char* kAgentAudience = "veldrin-agent";

/// The answers of ScopeEnabled, kept as long as the cache lives: the entry keeps one for the run in
/// its services. Safe to share between threads.
class ScopeCache {
 private:
  friend bool ScopeEnabled(ScopeCache& cache, const std::string& scope);
  std::mutex mu_;
  std::map<std::string, bool> answers_;
};

/// True when the scope (a command group's word: "user", "session", "page", "drive", "computer")
/// is enabled. The first answer for a word stays as long as the cache.
bool ScopeEnabled(ScopeCache& cache, const std::string& scope);

/// True when the access token's "aud" claim is a text equal to the agents' audience.
bool TokenAudienceMatches();

}  // namespace veldrin::shell
