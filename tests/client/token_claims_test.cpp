#include "client/token_claims.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "client_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"

namespace veldrin::client {
namespace {

using testing::FakePlatform;
using testing::FakeReply;

TEST(TokenClaims, DecodesThePayloadWithoutCheckingTheSignature) {
  const std::string payload = util::Base64UrlEncode(R"({"scope":"a b","exp":1.9e9,"aud":["x"]})");
  const struct {
    const char* name;
    std::string token;
    bool readable;
    size_t claims;
  } cases[] = {
      {"three parts", "h." + payload + ".s", true, 3},
      {"empty signature", "h." + payload + ".", true, 3},
      {"padding", "h." + util::Base64UrlEncode("{\"a\":1}") + "==.s", false, 0},
      {"two parts", "h." + payload, false, 0},
      {"four parts", "h." + payload + ".s.x", false, 0},
      {"standard alphabet", "h.+/+/.s", false, 0},
      {"payload not JSON", "h." + util::Base64UrlEncode("nope") + ".s", true, 0},
      {"payload an array", "h." + util::Base64UrlEncode("[1]") + ".s", true, 0},
      {"empty", "", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto claims = DecodeJWTClaims(c.token);
    EXPECT_EQ(claims.has_value(), c.readable);
    if (claims) {
      EXPECT_EQ(claims->size(), c.claims);
    }
  }
}

TEST(TokenClaims, ScopeAndNumericClaims) {
  EXPECT_EQ(ClaimScope(MakeJWT(R"({"scope":"session:write drive"})")), "session:write drive");
  EXPECT_EQ(ClaimScope(MakeJWT(R"({"scope":["a"]})")), "");
  EXPECT_EQ(ClaimScope("garbage"), "");
  EXPECT_EQ(util::NumericClaim(DecodeJWTClaims(MakeJWT(R"({"exp":1700000000.9})")), "exp"),
            1700000000);
  EXPECT_EQ(util::NumericClaim(DecodeJWTClaims(MakeJWT(R"({"exp":"1700000000"})")), "exp"), 0);
  EXPECT_EQ(util::NumericClaim(DecodeJWTClaims(MakeJWT(R"({"exp":1e300})")), "exp"), INT64_MAX);
}

TEST(TokenClaims, Base64UrlRoundTripsAndRefusesBadInput) {
  for (const std::string& data :
       {std::string(), std::string("f"), std::string("fo"), std::string("foo"), std::string("foob"),
        std::string("\xff\x00\xfe", 3)}) {
    SCOPED_TRACE(data);
    EXPECT_EQ(util::Base64UrlDecode(util::Base64UrlEncode(data)), data);
  }
  EXPECT_EQ(util::Base64UrlDecode("Zg"), "f");
  EXPECT_EQ(util::Base64UrlDecode("Zh"), "f");  // unused trailing bits need not be zero
  EXPECT_FALSE(util::Base64UrlDecode("Zg=="));
  EXPECT_FALSE(util::Base64UrlDecode("Z"));
  EXPECT_FALSE(util::Base64UrlDecode("Z+8"));
}

class AgentTokenTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    env_.Set(kCredentialsServiceVar, service_.base_url());
  }
  int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock_.WallNow().time_since_epoch())
        .count();
  }
  std::string TokenExpiringIn(int64_t seconds, const std::string& scope = "computer:use") {
    return MakeJWT("{\"exp\":" + std::to_string(Now() + seconds) + ",\"scope\":\"" + scope + "\"}");
  }
  void ServeToken(const std::string& token) {
    service_.Route(
        "POST", kAgentTokenPath,
        {FakeReply{200, "{\"token\":\"" + token + "\",\"scope\":\"given\",\"ttl\":600}"}});
  }
  size_t Fetches() const { return service_.Count("POST", kAgentTokenPath); }

  testing::FakeClock clock_;
  FakePlatform service_;
};

TEST_F(AgentTokenTest, BuildsWithoutTheMethodDoNothingOrFailWhenForced) {
  env_.Set(kAgentKeyVar, "key");
  EXPECT_TRUE(FetchAgentToken(false, false, clock_));
  EXPECT_FALSE(FetchAgentToken(true, false, clock_));
  EXPECT_EQ(Fetches(), 0u);
  EXPECT_EQ(settings::Settings().access_token, "");
}

TEST_F(AgentTokenTest, ReadyTokenIsInstalledWithItsOwnScope) {
  env_.Set(kAgentTokenVar, MakeJWT(R"({"scope":"session:write"})")).Set(kAgentKeyVar, "key");
  ASSERT_TRUE(FetchAgentToken(false, true, clock_));
  EXPECT_EQ(settings::Settings().scope, "session:write");
  EXPECT_EQ(Fetches(), 0u);
}

TEST_F(AgentTokenTest, NothingToDoWithATokenOrWithoutACredential) {
  settings::Settings().access_token = "given";
  env_.Set(kAgentKeyVar, "key");
  ASSERT_TRUE(FetchAgentToken(false, true, clock_));
  EXPECT_EQ(settings::Settings().access_token, "given");
  settings::Settings().access_token = "";
  env_.Unset(kAgentKeyVar);
  ASSERT_TRUE(FetchAgentToken(false, true, clock_));
  EXPECT_EQ(settings::Settings().access_token, "");
  EXPECT_EQ(Fetches(), 0u);
}

TEST_F(AgentTokenTest, FetchesSendsTheCredentialAndCachesOwnerOnly) {
  env_.Set(kAgentKeyVar, "agent-secret");
  const std::string token = TokenExpiringIn(3600, "computer:use");
  ServeToken(token);
  ASSERT_TRUE(FetchAgentToken(false, true, clock_));
  EXPECT_EQ(settings::Settings().access_token, token);
  EXPECT_EQ(settings::Settings().scope, "given");
  const auto req = service_.Requests().at(0);
  EXPECT_EQ(req.Header("Authorization"), "Bearer agent-secret");
  EXPECT_EQ(req.body, "");
  EXPECT_EQ(testing::ReadFile(AgentTokenCachePath()),
            "{\"scope\":\"given\",\"token\":\"" + token + "\"}");
  struct stat st {};
  ASSERT_EQ(::stat(AgentTokenCachePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AgentTokenTest, CachedTokenIsReusedOnlyWithMoreThanFiveMinutesLeft) {
  env_.Set(kAgentKeyVar, "key");
  const struct {
    const char* name;
    int64_t left;
    bool reused;
  } cases[] = {{"301 s left", 301, true}, {"300 s left", 300, false}, {"expired", -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings() = settings::ClientSettings{};
    const std::string cached = TokenExpiringIn(c.left, "computer:admin");
    ASSERT_TRUE(SaveCachedAgentToken(cached, "ignored"));
    const std::string fresh = TokenExpiringIn(3600);
    ServeToken(fresh);
    const size_t before = Fetches();
    ASSERT_TRUE(FetchAgentToken(false, true, clock_));
    EXPECT_EQ(settings::Settings().access_token, c.reused ? cached : fresh);
    EXPECT_EQ(Fetches() - before, c.reused ? 0u : 1u);
    if (c.reused) {
      EXPECT_EQ(settings::Settings().scope, "computer:admin");
    }
  }
}

TEST_F(AgentTokenTest, BrokenCacheIsRemovedAndForceSkipsAValidOne) {
  env_.Set(kAgentKeyVar, "key");
  ASSERT_TRUE(SaveCachedAgentToken("x", "y"));
  home_.WriteFile("config/veldrin/agent-token.json", "{broken");
  ::chmod(AgentTokenCachePath().c_str(), 0600);
  EXPECT_FALSE(LoadCachedAgentToken(clock_));
  EXPECT_FALSE(std::filesystem::exists(AgentTokenCachePath()));

  const std::string valid = TokenExpiringIn(3600);
  ASSERT_TRUE(SaveCachedAgentToken(valid, "s"));
  const std::string forced = TokenExpiringIn(7200);
  ServeToken(forced);
  settings::Settings().access_token = "already";
  ASSERT_TRUE(FetchAgentToken(true, true, clock_));
  EXPECT_EQ(settings::Settings().access_token, forced);
  EXPECT_EQ(Fetches(), 1u);
}

TEST_F(AgentTokenTest, RefusalQuotesTheBodyAndKeepsTheInstalledToken) {
  env_.Set(kAgentKeyVar, "key");
  service_.Route("POST", kAgentTokenPath, {FakeReply{401, "credential revoked"}});
  settings::Settings().access_token = "before";
  auto st = FetchAgentToken(true, true, clock_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "agent token refused: credential revoked");
  EXPECT_EQ(settings::Settings().access_token, "before");
  service_.Route("POST", kAgentTokenPath, {FakeReply{503, "busy"}});
  EXPECT_EQ(FetchAgentToken(true, true, clock_).error().Text(),
            "agent token request failed with status 503: busy");
}

TEST_F(AgentTokenTest, CredentialGoesOnlyOverTLSOrToThisMachine) {
  env_.Set(kAgentKeyVar, "key").Set(kCredentialsServiceVar, "http://credentials.example");
  auto st = FetchAgentToken(true, true, clock_);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("agent token service"), std::string::npos);
  env_.Unset(kCredentialsServiceVar);
  EXPECT_FALSE(FetchAgentToken(true, true, clock_));
  env_.Unset(kAgentKeyVar);
  EXPECT_FALSE(FetchAgentToken(true, true, clock_));
}

}  // namespace
}  // namespace veldrin::client
