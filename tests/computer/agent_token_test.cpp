/*
 * Checks the step that trades an agent key for an access token before a computer command runs,
 * with a fake platform acting as the credentials service. The step is called directly to see what
 * it leaves in the global settings, and through whole commands to see which requests go out.
 * Request counts add up within a test, so the expected numbers depend on the order of the runs.
 */
#include "computer/agent_token.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "client/token_claims.h"
#include "computer_fixture.h"
#include "util/base64url.h"

namespace veldrin::computer {
namespace {

using testing::FakeReply;

// Joins three dot-separated segments in the form of a JWT. The claims must already be JSON text,
// as they are encoded unchecked.
std::string Token(const std::string& claims) {
  return util::Base64UrlEncode(R"({"alg":"none"})") + "." + util::Base64UrlEncode(claims) + ".c2ln";
}

class AgentTokenTest : public ComputerTest {
 protected:
  void SetUp() override {
    ComputerTest::SetUp();
    env_.Set(client::kAgentKeyVar, "agent-key");
    env_.Set(client::kCredentialsServiceVar, platform_.base_url());
    platform_.Route("POST", client::kAgentTokenPath,
                    {FakeReply{200, R"({"token":"fresh-token","scope":"computer","ttl":60})"}});
  }
};

TEST_F(AgentTokenTest, TheVariablesDecideWhetherATokenIsAsked) {
  const struct {
    const char* enable;  // nullptr: unset
    const char* disable;
    size_t requests;
  } cases[] = {
      {nullptr, nullptr, 0}, {"", nullptr, 0}, {"1", nullptr, 1},
      {"1", "", 1},          {"1", "1", 0},    {" ", nullptr, 1},
  };
  // The platform's count is not reset between cases, so the expected value is a running sum: over
  // the six rows it goes 0, 0, 1, 2, 2, 3.
  size_t asked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.enable ? c.enable : "unset") << "/" << (c.disable ? c.disable : "unset"));
    c.enable ? env_.Set(kComputerAgentTokenVar, c.enable) : env_.Unset(kComputerAgentTokenVar);
    c.disable ? env_.Set(kNoComputerAgentTokenVar, c.disable)
              : env_.Unset(kNoComputerAgentTokenVar);
    // A successful trade overwrites this global, so each case restores it; otherwise a later case
    // without a trade would still see fresh-token.
    settings::Settings().access_token = "user-token";
    ASSERT_TRUE(RunComputerAgentToken(true, clock_));
    asked += c.requests;
    EXPECT_EQ(platform_.Count("POST", client::kAgentTokenPath), asked);
    EXPECT_EQ(settings::Settings().access_token, c.requests ? "fresh-token" : "user-token");
  }
}

TEST_F(AgentTokenTest, EveryRunAsksAnewDespiteAValidCacheAndTheCommandUsesTheToken) {
  env_.Set(kComputerAgentTokenVar, "1");
  // The far-off exp keeps the cached token from looking expired, so the two requests below show
  // that a valid cache is passed over.
  ASSERT_TRUE(client::SaveCachedAgentToken(Token(R"({"exp":99999999999})"), "cached"));
  computer_.AddInstance("i-1", "RUNNING");
  ASSERT_TRUE(Run({"list"}));
  ASSERT_TRUE(Run({"get", "i-1"}));
  EXPECT_EQ(platform_.Count("POST", client::kAgentTokenPath), 2u);
  EXPECT_EQ(platform_.Requests().back().Header("Authorization"), "Bearer fresh-token");
}

// The trade is bounded by its own time-out, not by the command's cancellation.
TEST_F(AgentTokenTest, AStoppedCommandStillTradesTheCredential) {
  env_.Set(kComputerAgentTokenVar, "1");
  std::stop_source stop;
  stop.request_stop();
  cli::Command cmd("list");
  ASSERT_TRUE(AgentTokenRun(cmd, {}, cli::RunContext{util::Context(stop.get_token()), &services_}));
  EXPECT_EQ(platform_.Count("POST", client::kAgentTokenPath), 1u);
  EXPECT_EQ(settings::Settings().access_token, "fresh-token");
}

TEST_F(AgentTokenTest, AFailureStopsTheCommandBeforeItsRequest) {
  env_.Set(kComputerAgentTokenVar, "1");
  platform_.Route("POST", client::kAgentTokenPath, {FakeReply{401, "bad key"}});
  computer_.AddInstance("i-1", "RUNNING");
  auto st = Run({"get", "i-1"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text().rfind("agent token failed: ", 0), 0u) << st.error().Text();
  // The one request is the refused trade itself; the get was not sent.
  EXPECT_EQ(platform_.Requests().size(), 1u);
  // The shipped edition does not offer agent tokens: the step fails behind the same prefix.
  auto shipped = RunComputerAgentToken(false, clock_);
  ASSERT_FALSE(shipped);
  EXPECT_EQ(shipped.error().Text(), "agent token failed: this build does not offer agent tokens");
}

}  // namespace
}  // namespace veldrin::computer
