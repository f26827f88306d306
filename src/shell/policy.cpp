/*
 * Decides which command scopes are enabled and remembers each answer in the caller's cache. An
 * environment switch wins over the built-in rule, which opens four scopes outright and ties
 * "computer" to the access token's audience or its scope words.
 */
#include "shell/policy.h"

#include "platform/env.h"
#include "settings/settings.h"
#include "util/jwt.h"
#include "util/strings.h"

namespace veldrin::shell {
namespace {

bool BuiltInRule(const std::string& scope) {
  if (scope == "page" || scope == "user" || scope == "drive" || scope == "session") return true;
  if (scope != "computer") return false;
  if (TokenAudienceMatches()) return true;
  for (const std::string& word : util::Fields(settings::Settings().scope)) {
    for (const char* w : kComputerScopeWords) {
      if (word == w) return true;
    }
  }
  return false;
}

}  // namespace

bool ScopeEnabled(ScopeCache& cache, const std::string& scope) {
  {
    std::lock_guard lock(cache.mu_);
    if (auto it = cache.answers_.find(scope); it != cache.answers_.end()) return it->second;
  }
  const std::string value = platform::GetEnv(kScopeSwitchPrefix + util::ToUpper(scope));
  bool answer;
  if (value == "true" || value == "1") {
    answer = true;
  } else if (value == "false" || value == "0") {
    answer = false;
  } else {
    // Other text, such as "TRUE" or nothing at all, leaves the decision to the built-in rule.
    answer = BuiltInRule(scope);
  }
  std::lock_guard lock(cache.mu_);
  cache.answers_[scope] = answer;
  return answer;
}

bool TokenAudienceMatches() {
  const std::string& token = settings::Settings().access_token;
  if (token.empty()) return false;
  const auto claims = util::DecodeJWTClaims(token);
  if (!claims) return false;
  const auto it = claims->find("aud");
  // An audience given as a list does not match, even when it contains the agents' audience.
  if (it == claims->end() || !it->is_string()) return false;
  return it->get<std::string>() == kAgentAudience;
}

}  // namespace veldrin::shell
