#include "shell/policy.h"

#include <map>
#include <mutex>

#include "platform/env.h"
#include "settings/settings.h"
#include "util/jwt.h"
#include "util/strings.h"

namespace veldrin::shell {
namespace {

std::mutex& CacheMutex() {
  static std::mutex mu;
  return mu;
}

std::map<std::string, bool>& Cache() {
  static std::map<std::string, bool> cache;
  return cache;
}

bool BuiltInRule(const std::string& scope) {
  if (scope == "page" || scope == "user" || scope == "drive" || scope == "session") return true;
  if (scope != "computer") return false;
  if (TokenAudienceMatches()) return true;
  for (const std::string& word : util::Fields(settings::Settings().Scope)) {
    for (const char* w : kComputerScopeWords) {
      if (word == w) return true;
    }
  }
  return false;
}

}  // namespace

bool ScopeEnabled(const std::string& scope) {
  {
    std::lock_guard lock(CacheMutex());
    if (auto it = Cache().find(scope); it != Cache().end()) return it->second;
  }
  const std::string value = platform::GetEnv(kScopeSwitchPrefix + util::ToUpper(scope));
  bool answer;
  if (value == "true" || value == "1") {
    answer = true;
  } else if (value == "false" || value == "0") {
    answer = false;
  } else {
    answer = BuiltInRule(scope);
  }
  std::lock_guard lock(CacheMutex());
  Cache()[scope] = answer;
  return answer;
}

bool TokenAudienceMatches() {
  const std::string& token = settings::Settings().AccessToken;
  if (token.empty()) return false;
  const auto claims = util::DecodeJWTClaims(token);
  if (!claims) return false;
  const auto it = claims->find("aud");
  if (it == claims->end() || !it->is_string()) return false;
  return it->get<std::string>() == kAgentAudience;
}

void ClearScopeCache() {
  std::lock_guard lock(CacheMutex());
  Cache().clear();
}

}  // namespace veldrin::shell
