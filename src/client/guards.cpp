/*
 * Preconditions for commands, answered from the process settings. RequireBaseURL and RequireLogin
 * return an error that tells the user what to run, and GuardCommand decides whether a session
 * subcommand may run.
 */
#include "client/guards.h"

#include "platform/env.h"
#include "settings/settings.h"
#include "shell/policy.h"
#include "util/strings.h"

namespace veldrin::client {

util::Status RequireBaseURL() {
  if (!settings::Settings().base_url.empty()) return {};
  return util::Failf(
      "no API base URL is configured: choose a site with `veldrin site` or set VELDRIN_BASE_URL");
}

util::Status RequireLogin() {
  const settings::ClientSettings& s = settings::Settings();
  if (!s.access_token.empty()) return {};
  if (s.refresh_failed) {
    return util::FailKind(
        util::ErrorKind::kPermissionDenied,
        "your login has expired and could not be renewed: run `veldrin login` again");
  }
  return util::FailKind(util::ErrorKind::kPermissionDenied,
                        "not signed in: run `veldrin login` first");
}

// The first rule that applies decides: environment switch, token audience, then scope.
bool GuardCommand(const std::string& name) {
  const std::string value =
      util::ToLower(platform::GetEnv(kSessionSwitchPrefix + util::ToUpper(name)));
  if (value == "1" || value == "yes" || value == "true") return true;
  // Other values, such as "maybe", count as unset and fall through.
  if (value == "0" || value == "no" || value == "false") return false;
  if (shell::TokenAudienceMatches()) return true;
  const std::string& scope = settings::Settings().scope;
  for (const std::string& word : util::Fields(scope)) {
    // Whole words are compared, so "session:writer" does not match.
    if (word == kSessionScopeWord) return true;
  }
  // A blank scope restricts nothing; a scope without the word leaves the three names below.
  if (util::TrimSpace(scope).empty()) return true;
  const std::string lower = util::ToLower(name);
  return lower == "list" || lower == "get" || lower == "events";
}

}  // namespace veldrin::client
