/*
 * Tests the checks that decide whether a command may go ahead: a configured base URL, a login, and
 * the per-subcommand rule of GuardCommand. All of them read the shared settings, which each case
 * fills in first; GuardCommand also reads an environment switch.
 */
#include "client/guards.h"

#include <gtest/gtest.h>

#include "client_fixture.h"
#include "util/strings.h"

namespace veldrin::client {
namespace {

TEST_F(ClientTest, RequireBaseURLAndRequireLogin) {
  EXPECT_EQ(
      RequireBaseURL().error().Text(),
      "no API base URL is configured: choose a site with `veldrin site` or set VELDRIN_BASE_URL");
  settings::Settings().base_url = "https://api.example";
  EXPECT_TRUE(RequireBaseURL());
  EXPECT_EQ(RequireLogin().error().Text(), "not signed in: run `veldrin login` first");
  // Still no token, but a failed renewal changes the advice from signing in to signing in again.
  settings::Settings().refresh_failed = true;
  EXPECT_EQ(RequireLogin().error().Text(),
            "your login has expired and could not be renewed: run `veldrin login` again");
  // Any token passes, expired or not: the server judges it.
  settings::Settings().access_token = MakeJWT(R"({"exp":1})");
  // refresh_failed is still true here, so a token that is present outweighs it.
  EXPECT_TRUE(RequireLogin());
}

TEST_F(ClientTest, GuardCommandTable) {
  // The switch goes first: YES allows create although the scope lacks session:write, and "no"
  // refuses list although an empty scope would allow it. Without a switch, the veldrin-agent
  // audience allows create, and so does a blank scope; otherwise create needs session:write, so
  // "drive page" is refused. The list, GET and events rows pass with "drive" alone.
  const struct {
    const char* name;
    const char* value;  // the subcommand's switch; nullptr: unset
    const char* claims;
    const char* scope;
    bool allowed;
  } cases[] = {
      {"create", "YES", nullptr, "drive", true},
      {"create", "True", nullptr, "drive", true},
      {"list", "no", nullptr, "", false},
      {"list", "0", nullptr, "", false},
      {"create", "maybe", nullptr, "drive", false},
      {"create", nullptr, R"({"aud":"veldrin-agent"})", "drive", true},
      {"create", nullptr, nullptr, "drive session:write", true},
      {"create", nullptr, nullptr, "   ", true},
      {"create", nullptr, nullptr, "", true},
      {"create", nullptr, nullptr, "drive page", false},
      {"list", nullptr, nullptr, "drive", true},
      {"GET", nullptr, nullptr, "drive", true},
      {"events", nullptr, nullptr, "drive", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.value ? c.value : "-") + " " + c.scope);
    // Made anew for each row, so one row's switch is undone before the next begins.
    testing::ScopedEnv env;
    const std::string var = std::string(kSessionSwitchPrefix) + util::ToUpper(c.name);
    if (c.value) {
      env.Set(var, c.value);
    } else {
      env.Unset(var);
    }
    // Both settings are written in every row, even when empty, because they outlive the loop
    // iteration.
    settings::Settings().access_token = c.claims ? MakeJWT(c.claims) : "";
    settings::Settings().scope = c.scope;
    EXPECT_EQ(GuardCommand(c.name), c.allowed);
  }
}

}  // namespace
}  // namespace veldrin::client
