#include "agents/child_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "agents/lookups.h"
#include "agents/name_sets.h"
#include "catalog_fixture.h"
#include "client/resolve.h"
#include "settings/settings.h"

namespace veldrin::agents {
namespace {

using Entries = std::vector<std::string>;

constexpr const char* kGateway = "https://app.example.test";

ChildEnvInputs Inputs(Entries inherited) {
  AgentSpec agent;
  agent.auth.base_url_env = kClaudeBaseURLEnv;
  agent.auth.api_key_env = kClaudeAPIKeyEnv;
  return ChildEnvInputs{.inherited = std::move(inherited), .agent = agent, .gateway_url = kGateway};
}

std::optional<std::string> ValueOf(const Entries& env, const std::string& name) {
  std::optional<std::string> found;
  for (const std::string& entry : env) {
    if (EnvEntryName(entry) != name || entry.size() == name.size()) continue;
    EXPECT_FALSE(found) << name << " appears twice";
    found = entry.substr(name.size() + 1);
  }
  return found;
}

TEST(EnvEntries, SetReplacesTheFirstEntryInPlaceAndRemoveDropsEvery) {
  Entries env = {"A=1", "AB=2", "A=3", "B"};
  SetEnvEntry(env, "A", "x=y");
  SetEnvEntry(env, "B", "4");
  EXPECT_EQ(env, (Entries{"A=x=y", "AB=2", "A=3", "B", "B=4"}));
  RemoveEnvEntries(env, "A");
  EXPECT_EQ(env, (Entries{"AB=2", "B", "B=4"}));
  EXPECT_EQ(EnvEntryName("K=v=w"), "K");
  EXPECT_EQ(EnvEntryName("K"), "K");
}

TEST(EnvEntries, ListKeepsEachEntryAsItStandsAndDropsByItsName) {
  const Entries entries = {"A=1", "RAW", "DROP=x", "DROP", "B=", "C=x=y", "DROPPED=1"};
  EXPECT_EQ(EnvEntryList(entries, [](std::string_view name) { return name == "DROP"; }),
            (Entries{"A=1", "RAW", "B=", "C=x=y", "DROPPED=1"}));
  EXPECT_EQ(EnvEntryList(entries, nullptr), entries);
}

TEST(ChildEnv, BuildsTheWholeListInOrder) {
  // An entry without "=" is one the child gets exactly as it stands.
  ChildEnvInputs inputs =
      Inputs({"HOME=/h", "X=1", "ANTHROPIC_AUTH_TOKEN=stale", "RAW", "Y=2", "DISABLE_TELEMETRY=0"});
  inputs.agent.env = {{"X", "2"}, {"Z", "3"}};
  EXPECT_EQ(BuildChildEnvFrom(inputs, "gw-key", true),
            (Entries{
                "HOME=/h",
                "X=2",
                "RAW",
                "Y=2",
                "Z=3",
                "ANTHROPIC_BASE_URL=" + std::string(kGateway),
                "ANTHROPIC_AUTH_TOKEN=gw-key",
                "DISABLE_AUTOUPDATER=1",
                "DISABLE_TELEMETRY=1",
                "DISABLE_ERROR_REPORTING=1",
            }));
}

TEST(ChildEnv, StrippedNamesNeverReachTheAgentAndTheSwitchStripsTheSessionsToo) {
  const Entries inherited = {
      "ANTHROPIC_API_KEY=sk",      "VELDRIN_TOKEN=t",   "VELDRIN_ACCESS_TOKEN=t",
      "VERTEX_REGION_CLAUDE_4=eu", "CLAUDE_CODE_FOO=1", "CLAUDECODE=1",
      "CLAUDE_CONFIG_DIR=/c",      "CLAUDE_CODEX=1",    "KEEP=1",
      "ANTHROPIC_API_KEY",         "CLAUDECODE",
  };
  for (bool clean : {false, true}) {
    SCOPED_TRACE(clean);
    ChildEnvInputs inputs = Inputs(inherited);
    inputs.clean_env = clean;
    const Entries env = BuildChildEnvFrom(inputs, "k", true);
    for (const char* name :
         {"ANTHROPIC_API_KEY", "VELDRIN_TOKEN", "VELDRIN_ACCESS_TOKEN", "VERTEX_REGION_CLAUDE_4"}) {
      EXPECT_FALSE(ValueOf(env, name)) << name;
    }
    // An entry without "=" is tested with its whole text as its name.
    EXPECT_EQ(std::count(env.begin(), env.end(), "ANTHROPIC_API_KEY"), 0);
    EXPECT_EQ(std::count(env.begin(), env.end(), "CLAUDECODE"), clean ? 0 : 1);
    for (const char* name :
         {"CLAUDE_CODE_FOO", "CLAUDECODE", "CLAUDE_CONFIG_DIR", "CLAUDE_CODEX"}) {
      EXPECT_EQ(ValueOf(env, name).has_value(), !clean) << name;
    }
    EXPECT_EQ(ValueOf(env, "KEEP"), "1");
  }
}

TEST(ChildEnv, TheBaseURLPointsAtTheGatewayWheneverTheKeyGoesWithIt) {
  struct Case {
    const char* name;
    std::optional<std::string> inherited;
    bool force;
    bool gateway;
    std::string want;
  } cases[] = {
      {"absent", std::nullopt, false, false, kGateway},
      {"empty", "", false, true, kGateway},
      {"another origin without the key", "https://proxy.example.test", false, false,
       "https://proxy.example.test"},
      {"another origin with the key", "https://proxy.example.test", false, true, kGateway},
      {"another port with the key", "https://app.example.test:8443", false, true, kGateway},
      {"another scheme with the key", "http://app.example.test", false, true, kGateway},
      {"not a URL with the key", "app.example.test", false, true, kGateway},
      {"the gateway's origin", "https://APP.example.test:443/v1", false, true,
       "https://APP.example.test:443/v1"},
      {"overridden", "https://proxy.example.test", true, false, kGateway},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entries inherited = {"A=1"};
    if (c.inherited) inherited.push_back("ANTHROPIC_BASE_URL=" + *c.inherited);
    ChildEnvInputs inputs = Inputs(inherited);
    inputs.force_gateway = c.force;
    const Entries env = BuildChildEnvFrom(inputs, "k", c.gateway);
    EXPECT_EQ(ValueOf(env, "ANTHROPIC_BASE_URL"), c.want);
    // An inherited entry keeps its place.
    if (c.inherited) {
      EXPECT_EQ(env[1].substr(0, 19), "ANTHROPIC_BASE_URL=");
    }
  }
}

TEST(ChildEnv, TheKeyGoesOnlyWithTheGatewayFlagAndCompetingCredentialsNever) {
  ChildEnvInputs inputs = Inputs({});
  inputs.agent.env = {{"ANTHROPIC_API_KEY", "sk-cat"}, {"CLAUDE_CODE_OAUTH_TOKEN", "o"}};
  for (bool gateway : {false, true}) {
    SCOPED_TRACE(gateway);
    const Entries env = BuildChildEnvFrom(inputs, "gw-key", gateway);
    EXPECT_EQ(ValueOf(env, "ANTHROPIC_AUTH_TOKEN"),
              gateway ? std::optional<std::string>("gw-key") : std::nullopt);
    EXPECT_FALSE(ValueOf(env, "ANTHROPIC_API_KEY"));
    EXPECT_FALSE(ValueOf(env, "CLAUDE_CODE_OAUTH_TOKEN"));
  }
}

class ChildEnvProcessTest : public CatalogTest {};

TEST_F(ChildEnvProcessTest, TheDebugLineOfAReplacedBaseURLShowsNeitherTheKeyNorTheURL) {
  settings::Settings().debug = true;
  ChildEnvInputs inputs = Inputs({"ANTHROPIC_BASE_URL=https://user:pw@proxy.example.test"});
  ::testing::internal::CaptureStderr();
  const Entries env = BuildChildEnvFrom(inputs, "gw-secret", true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ValueOf(env, "ANTHROPIC_BASE_URL"), kGateway);
  EXPECT_NE(err.find("ANTHROPIC_BASE_URL points elsewhere than the gateway; replaced"),
            std::string::npos)
      << err;
  for (const char* secret : {"gw-secret", "pw", "proxy.example.test"}) {
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ChildEnvProcessTest, ReadsTheProcessTheCatalogueAndTheSwitches) {
  UseCatalog(R"yaml(
version: 3
agents:
  claude:
    kind: claude
    allowedEnv: [ANTHROPIC_DEFAULT_OPUS_MODEL]
    env: {ANTHROPIC_DEFAULT_OPUS_MODEL: gateway-opus, MAX_THINKING_TOKENS: "9"}
)yaml");
  env_.Set("VELDRIN_TOKEN", "secret")
      .Set("ANTHROPIC_DEFAULT_OPUS_MODEL", "mine")
      .Set("ANTHROPIC_BASE_URL", "https://proxy.example.test")
      .Set("CLAUDE_CONFIG_DIR", "/c");
  const std::string gateway = client::WebURL();

  Entries env = BuildChildEnv("gw-key", false);
  EXPECT_FALSE(ValueOf(env, "VELDRIN_TOKEN"));
  EXPECT_EQ(ValueOf(env, "ANTHROPIC_DEFAULT_OPUS_MODEL"), "gateway-opus");
  EXPECT_FALSE(ValueOf(env, "MAX_THINKING_TOKENS"));
  EXPECT_EQ(ValueOf(env, "ANTHROPIC_BASE_URL"), "https://proxy.example.test");
  EXPECT_EQ(ValueOf(env, "CLAUDE_CONFIG_DIR"), "/c");
  EXPECT_FALSE(ValueOf(env, "ANTHROPIC_AUTH_TOKEN"));

  env_.Set(kClaudeGatewayOverrideVar, "1").Set(kClaudeCleanEnvSwitch, "1");
  env = BuildChildEnv("gw-key", true);
  EXPECT_EQ(ValueOf(env, "ANTHROPIC_BASE_URL"), gateway);
  EXPECT_FALSE(ValueOf(env, "CLAUDE_CONFIG_DIR"));
  EXPECT_EQ(ValueOf(env, "ANTHROPIC_AUTH_TOKEN"), "gw-key");

  // Switches are on only when exactly "1".
  env_.Set(kClaudeGatewayOverrideVar, "yes").Set(kClaudeCleanEnvSwitch, "true");
  env = BuildChildEnv("gw-key", false);
  EXPECT_EQ(ValueOf(env, "ANTHROPIC_BASE_URL"), "https://proxy.example.test");
  EXPECT_EQ(ValueOf(env, "CLAUDE_CONFIG_DIR"), "/c");
}

}  // namespace
}  // namespace veldrin::agents
