/*
 * Runs RunLogout against loopback platforms that record the requests they get, then checks three
 * things: what went over the wire, what stayed on disk and what was written to err_. SetUp points
 * the settings at platform_, while a test stores a login that may name another address, which
 * shows whose address the revocation uses. The tests compare err_ as a whole string, so an extra
 * notice fails them as well. Signing out locally must succeed whatever becomes of the revocation;
 * the one failure expected here is a credentials path that cannot be unlinked.
 */
#include "signin/logout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "client/rest_core.h"
#include "settings/settings.h"
#include "signin_fixture.h"
#include "support/fake_platform.h"

namespace veldrin::signin {
namespace {

using testing::FakePlatform;
using testing::FakeReply;

class LogoutTest : public SigninTest {
 protected:
  void SetUp() override {
    SigninTest::SetUp();
    settings::Settings().base_url = platform_.base_url();
  }
  util::Status Logout() { return RunLogout(util::Context(), err_, client::NewHTTPClient()); }
  size_t Revocations(FakePlatform& p) const { return p.Count("POST", kRevokePath); }

  FakePlatform platform_;
  std::ostringstream err_;
};

TEST_F(LogoutTest, RevokesTheRefreshTokenWhateverThePlatformAnswers) {
  const std::vector<FakeReply> answers = {
      {200, "{}"}, {400, "bad"}, {500, "down"}, {.status = 200, .drop = true}};
  for (const FakeReply& answer : answers) {
    SCOPED_TRACE(answer.status);
    platform_.Route("POST", kRevokePath, {answer});
    // The & and = in the refresh token would break up the form body if sent raw, so the body check
    // below expects %26 and %3D. Login and cache are written anew because the round before removed
    // both.
    Store({"access", "refresh&=1", 0, platform_.base_url()});
    FillEndpointCache();
    err_.str("");
    ASSERT_TRUE(Logout());
    EXPECT_EQ(err_.str(), "Signed out.\n");
    EXPECT_FALSE(CredentialsExist());
    EXPECT_FALSE(EndpointCacheKept());
  }
  const auto requests = platform_.Requests();
  // One request per round: a retry after the 500 or the dropped reply would raise the count above
  // four.
  ASSERT_EQ(requests.size(), answers.size());
  EXPECT_EQ(requests[0].path, kRevokePath);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body,
            "client_id=veldrin-cli&token=refresh%26%3D1&token_type_hint=refresh_token");
  EXPECT_FALSE(requests[0].HasHeader("Authorization"));
}

TEST_F(LogoutTest, TheRevocationFollowsNoRedirect) {
  FakePlatform other;
  other.Route("POST", "/x", {{200, "{}"}});
  // A 307 keeps the method and body, so a client that followed it would post the refresh token to
  // the other host.
  platform_.Route("POST", kRevokePath, {{307, "", {{"Location", other.base_url() + "/x"}}}});
  Store({"access", "refresh", 0, platform_.base_url()});
  ASSERT_TRUE(Logout());
  EXPECT_EQ(Revocations(platform_), 1u);
  EXPECT_EQ(other.Connections(), 0u);
  EXPECT_EQ(err_.str(), "Signed out.\n");
  EXPECT_FALSE(CredentialsExist());
}

TEST_F(LogoutTest, RevokesOnlyWhereTheLoginWasIssued) {
  FakePlatform issuer;
  issuer.Route("POST", kRevokePath, {{200, "{}"}});
  // The login names issuer while the settings name platform_, and this difference is what brings
  // up the extra notice.
  Store({"access", "refresh", 0, issuer.base_url()});
  ASSERT_TRUE(Logout());
  EXPECT_EQ(Revocations(issuer), 1u);
  EXPECT_EQ(platform_.Requests().size(), 0u);
  EXPECT_EQ(err_.str(), "The stored login was issued by " + issuer.base_url() +
                            "; the revocation was sent there.\nSigned out.\n");
  EXPECT_FALSE(CredentialsExist());
}

TEST_F(LogoutTest, SendsNothingWithoutARevocableLogin) {
  // Without a refresh token there is nothing to revoke, so no notice appears. With a token but an
  // empty address, or plain http to a host that is not loopback, the user is told that the
  // revocation was skipped.
  const struct {
    std::string name;
    std::optional<client::Credentials> stored;
    std::string notice;
  } cases[] = {
      {"nothing stored", std::nullopt, "Signed out.\n"},
      {"no refresh token", client::Credentials{"access", "", 0, "http://127.0.0.1:1"},
       "Signed out.\n"},
      {"no base URL stored", client::Credentials{"access", "refresh", 0, ""},
       "The stored login names no usable platform address; revoking it at the platform was "
       "skipped.\nSigned out.\n"},
      {"plain http to another machine",
       client::Credentials{"access", "refresh", 0, "http://api.example.test"},
       "The stored login names no usable platform address; revoking it at the platform was "
       "skipped.\nSigned out.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) Store(*c.stored);
    err_.str("");
    ASSERT_TRUE(Logout());
    EXPECT_EQ(err_.str(), c.notice);
    EXPECT_FALSE(CredentialsExist());
  }
  EXPECT_EQ(platform_.Requests().size(), 0u);
}

TEST_F(LogoutTest, UnreachablePlatformStillSignsOut) {
  Store({"access", "refresh", 0, "http://127.0.0.1:" + std::to_string(testing::ClosedPort())});
  settings::Settings().base_url = "http://127.0.0.1:" + std::to_string(testing::ClosedPort());
  ASSERT_TRUE(Logout());
  EXPECT_FALSE(CredentialsExist());
}

TEST_F(LogoutTest, ACancelledRunSendsNoRevocationAndStillSignsOut) {
  platform_.Route("POST", kRevokePath, {{200, "{}"}});
  Store({"access", "refresh", 0, platform_.base_url()});
  std::stop_source stop;
  // The stop comes before the run starts, so removing the login must not depend on a live context.
  stop.request_stop();
  ASSERT_TRUE(RunLogout(util::Context(stop.get_token()), err_, client::NewHTTPClient()));
  EXPECT_EQ(Revocations(platform_), 0u);
  EXPECT_EQ(err_.str(), "Signed out.\n");
  EXPECT_FALSE(CredentialsExist());
}

TEST_F(LogoutTest, LinkInPlaceOfTheFileIsRemovedWithoutTouchingItsTarget) {
  const std::string target = home_.WriteFile("elsewhere.json", R"({"refresh_token":"r"})");
  ASSERT_TRUE(std::filesystem::create_directories(home_.Join("config/veldrin")));
  ASSERT_EQ(::symlink(target.c_str(), client::CredentialsPath().c_str()), 0);
  ASSERT_TRUE(Logout());
  EXPECT_EQ(err_.str(), "Signed out.\n");
  struct stat st {};
  // lstat looks at the link itself; stat would also fail on a link whose target is gone and so
  // could not prove the removal.
  EXPECT_NE(::lstat(client::CredentialsPath().c_str(), &st), 0);
  EXPECT_EQ(testing::ReadFile(target), R"({"refresh_token":"r"})");
  // The file behind the link holds a refresh token, yet neither a request nor a skip notice
  // results, so its content was not used as a login.
  EXPECT_EQ(platform_.Requests().size(), 0u);
}

TEST_F(LogoutTest, FailsWhenTheStoredLoginCannotBeRemoved) {
  // A folder where the file belongs cannot be unlinked.
  ASSERT_TRUE(std::filesystem::create_directories(home_.Join("config/veldrin")));
  ASSERT_EQ(::mkdir(client::CredentialsPath().c_str(), 0700), 0);
  auto st = Logout();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text().rfind(
                "could not remove the stored login: remove " + client::CredentialsPath() + ": ", 0),
            0u)
      << st.error().Text();
  EXPECT_EQ(err_.str(), "");
  // The cache is gone although the login could not be removed: that failure does not stop the rest
  // of the cleanup.
  EXPECT_FALSE(EndpointCacheKept());
}

}  // namespace
}  // namespace veldrin::signin
