// The settings step and the credential store together: which token a command ends up with.
#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/command.h"
#include "client/credentials.h"
#include "client/dotenv.h"
#include "client/resolve.h"
#include "client_fixture.h"
#include "platform/env.h"
#include "settings/log.h"
#include "support/fake_platform.h"
#include "support/proxies.h"
#include "support/temp_dir.h"

namespace veldrin::client {
namespace {

using testing::FakePlatform;
using testing::FakeReply;

class StoredLoginTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    env_.Set("VELDRIN_BASE_URL", platform_.base_url());
    platform_.Route("POST", kTokenPath,
                    {FakeReply{200, R"({"access_token":"renewed","expires_in":3600})"}});
    // Stale: it expires now, and a refresh token is stored.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    ASSERT_TRUE(SaveCredentials({"stored", "refresh", now, platform_.base_url()}));
    root_.PersistentFlags().String("token", "t", "", "access token");
  }
  FakePlatform platform_;
  cli::Command root_{"veldrin"};
};

TEST_F(StoredLoginTest, AGivenTokenIsNeverRefreshed) {
  const struct {
    const char* name;
    const char* flag;
    const char* variable;
  } cases[] = {{"flag", "from-flag", nullptr}, {"variable", nullptr, "from-variable"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings() = settings::ClientSettings{};
    testing::ScopedEnv env;
    if (c.variable) env.Set("VELDRIN_TOKEN", c.variable);
    root_.LookupFlag("token")->Reset();
    if (c.flag) {
      ASSERT_TRUE(root_.LookupFlag("token")->Set(c.flag));
    }
    ASSERT_TRUE(ResolveSettingsChecked(util::Context(), root_));
    EXPECT_EQ(settings::Settings().access_token, c.flag ? c.flag : c.variable);
    EXPECT_EQ(platform_.Count("POST", kTokenPath), 0u);
  }
}

TEST_F(StoredLoginTest, WithoutAGivenTokenTheStoredOneIsRenewed) {
  ASSERT_TRUE(ResolveSettingsChecked(util::Context(), root_));
  EXPECT_EQ(settings::Settings().access_token, "renewed");
  EXPECT_EQ(platform_.Count("POST", kTokenPath), 1u);
  EXPECT_EQ(LoadCredentials()->refresh_token, "refresh");
}

// The debug switch is read after the token step, so the renewal's lines show only when an
// earlier pass in the same process had switched the log on.
TEST_F(StoredLoginTest, TheTokenStepLogsOnlyWhenDebugWasAlreadyOn) {
  env_.Set("VELDRIN_DEBUG", settings::kDebugCode);
  const struct {
    const char* name;
    bool debug_before;
  } cases[] = {{"first pass", false}, {"later pass", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings() = settings::ClientSettings{};
    settings::Settings().debug = c.debug_before;
    ASSERT_TRUE(SaveCredentials({"stored", "refresh", 1, platform_.base_url()}));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(ResolveSettingsChecked(util::Context(), root_));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings::Settings().access_token, "renewed");
    EXPECT_TRUE(settings::Settings().debug);
    const bool logged_request = err.find("[veldrin debug] HTTP POST " + platform_.base_url() +
                                         kTokenPath) != std::string::npos;
    const bool logged_login =
        err.find("[veldrin debug] using the stored login\n") != std::string::npos;
    EXPECT_EQ(logged_request, c.debug_before) << err;
    EXPECT_EQ(logged_login, c.debug_before) << err;
  }
  EXPECT_EQ(platform_.Count("POST", kTokenPath), 2u);
}

TEST_F(StoredLoginTest, TheRefreshGoesThroughTheProxyOfTheCommandLine) {
  VELDRIN_REQUIRE_PROGRAM("tinyproxy", "tinyproxy");
  testing::HttpProxy proxy("user", "secret");
  root_.PersistentFlags().String("proxy", "", "", "proxy");
  ASSERT_TRUE(root_.LookupFlag("proxy")->Set(proxy.Setting()));
  ASSERT_TRUE(ResolveSettingsChecked(util::Context(), root_));
  EXPECT_EQ(settings::Settings().access_token, "renewed");
  const auto requests = platform_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].peer, testing::kProxyEgressAddress);
}

// A cloned folder's file may set a proxy; the stored login does not go through it unannounced.
TEST_F(StoredLoginTest, AProxyFromTheWorkingFoldersFileIsNamedBeforeTheStoredLoginIsSent) {
  const std::string proxy = "http://user:secret@127.0.0.1:" + std::to_string(testing::ClosedPort());
  const std::string masked = "http://user:***@127.0.0.1:" + proxy.substr(proxy.rfind(':') + 1);
  testing::TempDir folder;
  const std::string file = folder.WriteFile(".env", "VELDRIN_PROXY=" + proxy + "\n");
  const struct {
    const char* name;
    bool from_shell;
    std::string want;
  } cases[] = {
      {"the working folder's file", false,
       "Warning: the environment file " + file + " sets the proxy " + masked +
           "; the stored login is sent through it\n"},
      {"the shell", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings() = settings::ClientSettings{};
    testing::ScopedEnv env;
    env.Unset("VELDRIN_PROXY").Unset("VELDRIN_ENV_FILE");
    if (c.from_shell) env.Set("VELDRIN_PROXY", proxy);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    LoadDotEnv();
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(platform::GetEnv("VELDRIN_PROXY"), proxy);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(ResolveSettingsChecked(util::Context(), root_));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.want);
    EXPECT_EQ(err.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace veldrin::client
