/*
 * Checks when a command scope counts as enabled. ScopeEnabled draws on an environment switch, a
 * built-in rule per scope and, for "computer", the token's audience and granted scopes. The answer
 * is kept in the ScopeCache passed in, so a test must set the environment and settings before it
 * asks.
 */
#include "shell/policy.h"

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/scoped_env.h"
#include "util/base64url.h"
#include "util/strings.h"

namespace veldrin::shell {
namespace {

using testing::ScopedEnv;

// Places the claims in the middle of three dot-separated parts, where a JWT has its payload. The
// outer parts are fixed, so tokens differ in their claims alone.
std::string Token(const std::string& claims) {
  return "eyJhbGciOiJub25lIn0." + util::Base64UrlEncode(claims) + ".sig";
}

class Policy : public testing::CleanEnvTest {};

TEST_F(Policy, SwitchValuesAndTheBuiltInRule) {
  // For "computer", a granted scope must match as a whole word: "computer:user" starts with
  // "computer:use" and still doesn't count. The audience must be a plain string; the same value
  // inside an array is turned down.
  const struct {
    const char* scope;
    const char* value;  // nullptr: unset
    const char* token_claims;
    const char* token_scope;
    bool enabled;
  } cases[] = {
      {"user", nullptr, nullptr, "", true},
      {"page", nullptr, nullptr, "", true},
      {"drive", nullptr, nullptr, "", true},
      {"session", nullptr, nullptr, "", true},
      {"billing", nullptr, nullptr, "", false},
      {"billing", "true", nullptr, "", true},
      {"billing", "1", nullptr, "", true},
      {"user", "false", nullptr, "", false},
      {"user", "0", nullptr, "", false},
      {"user", "FALSE", nullptr, "", true},  // only the exact words count
      {"computer", nullptr, nullptr, "", false},
      {"computer", "yes", nullptr, "", false},
      {"computer", " 1", nullptr, "", false},
      {"computer", "TRUE", nullptr, "", false},
      {"computer", "true", nullptr, "", true},
      {"computer", nullptr, R"({"aud":"veldrin-agent"})", "", true},
      {"computer", nullptr, R"({"aud":["veldrin-agent"]})", "", false},
      {"computer", nullptr, R"({"aud":"other"})", "", false},
      {"computer", nullptr, nullptr, "read computer:use write", true},
      {"computer", nullptr, nullptr, "computer:admin", true},
      {"computer", nullptr, nullptr, "computer:user computer", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scope) + " " + (c.value ? c.value : "(unset)") + " " +
                 (c.token_claims ? c.token_claims : "") + " " + c.token_scope);
    // With one cache for all rows, the first "billing" answer, false, would also be given to the
    // row that switches it on.
    ScopeCache cache;
    ScopedEnv env;
    const std::string var = std::string(kScopeSwitchPrefix) + util::ToUpper(c.scope);
    if (c.value) {
      env.Set(var, c.value);
    } else {
      // Clears a value that the surrounding environment may hold, so the row really tests the
      // built-in rule.
      env.Unset(var);
    }
    // Both settings are written in every row, because they are shared and an earlier row's token
    // could otherwise enable a later one.
    settings::Settings().access_token = c.token_claims ? Token(c.token_claims) : "";
    settings::Settings().scope = c.token_scope;
    EXPECT_EQ(ScopeEnabled(cache, c.scope), c.enabled);
  }
}

TEST_F(Policy, FirstAnswerStaysAsLongAsTheCache) {
  ScopeCache cache;
  EXPECT_FALSE(ScopeEnabled(cache, "computer"));
  // Either this switch or the scope below would enable "computer", yet the stored false stays. A
  // new cache sees the change.
  env_.Set("VELDRIN_SCOPE_COMPUTER", "true");
  settings::Settings().scope = "computer:use";
  EXPECT_FALSE(ScopeEnabled(cache, "computer"));
  ScopeCache fresh;
  EXPECT_TRUE(ScopeEnabled(fresh, "computer"));
}

TEST_F(Policy, AudienceNeedsATextClaimOfTheAgentsAudience) {
  EXPECT_FALSE(TokenAudienceMatches());
  settings::Settings().access_token = "not-a-jwt";
  EXPECT_FALSE(TokenAudienceMatches());
  settings::Settings().access_token = Token(R"({"aud":"veldrin-agent"})");
  EXPECT_TRUE(TokenAudienceMatches());
}

}  // namespace
}  // namespace veldrin::shell
