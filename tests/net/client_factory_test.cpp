#include "net/client_factory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"

namespace veldrin::net {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::FakeReply;

class ClientFactoryTest : public testing::CleanEnvTest {
 protected:
  ClientFactoryTest() { platform_.Route("GET", "/a", {FakeReply{200, "{}"}}); }

  util::Result<HttpResponse> Get(const ClientOptions& options) const {
    return NewClient(options).Do({"GET", platform_.base_url() + "/a"}, util::Context());
  }

  FakePlatform platform_;
};

TEST_F(ClientFactoryTest, ProxyPolicyChoosesBetweenTheSettingTheEnvironmentAndDirect) {
  // A proxy where nothing listens: a request that takes it fails.
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::ClosedPort());
  const struct {
    std::string name;
    ProxyPolicy policy;
    std::optional<std::string> setting;  // none: the settings' proxy
    std::string settings_proxy;
    std::string environment_proxy;
    bool reaches;
  } cases[] = {
      {"direct ignores both", ProxyPolicy::kDirect, closed, closed, closed, true},
      {"setting given", ProxyPolicy::kSetting, closed, "", "", false},
      {"setting ignores the environment", ProxyPolicy::kSetting, "", "", closed, true},
      {"the settings' proxy by default", ProxyPolicy::kSetting, std::nullopt, closed, "", false},
      {"a given setting replaces the settings' proxy", ProxyPolicy::kSetting, "", closed, "", true},
      {"setting before the environment", ProxyPolicy::kSettingElseEnvironment, closed, "", "",
       false},
      {"environment without a setting", ProxyPolicy::kSettingElseEnvironment, "", "", closed,
       false},
      {"environment after a setting of neither form", ProxyPolicy::kSettingElseEnvironment,
       "ftp://127.0.0.1:21", "", closed, false},
      {"neither", ProxyPolicy::kSettingElseEnvironment, std::nullopt, "", "", true},
      {"environment only ignores the setting", ProxyPolicy::kEnvironment, closed, closed, "", true},
      {"environment only", ProxyPolicy::kEnvironment, "", "", closed, false},
      // A mistyped SOCKS address fails the request; it never goes direct.
      {"SOCKS setting without a port", ProxyPolicy::kSetting, "socks5://127.0.0.1", "", "", false},
      {"SOCKS setting with a trailing slash", ProxyPolicy::kSetting, "socks5h://127.0.0.1:1080/",
       "", "", false},
      {"SOCKS setting without a host", ProxyPolicy::kSetting, "socks5://u:p@:1080", "", "", false},
      {"SOCKS setting without a port before the environment", ProxyPolicy::kSettingElseEnvironment,
       "socks5://127.0.0.1", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings().proxy = c.settings_proxy;
    if (c.environment_proxy.empty()) {
      env_.Unset("HTTP_PROXY");
    } else {
      env_.Set("HTTP_PROXY", c.environment_proxy);
    }
    const size_t before = platform_.Requests().size();
    auto resp = Get({.proxy = c.policy, .proxy_setting = c.setting});
    EXPECT_EQ(resp.has_value(), c.reaches) << (resp ? "" : resp.error().Text());
    EXPECT_EQ(platform_.Requests().size(), before + (c.reaches ? 1 : 0));
  }
}

TEST_F(ClientFactoryTest, AMistypedSocksSettingNamesTheProxyWithoutItsPassword) {
  auto resp =
      Get({.proxy = ProxyPolicy::kSetting, .proxy_setting = "socks5://agent:secret@127.0.0.1"});
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Text(), "GET \"" + platform_.base_url() +
                                     "/a\": dial through socks5h://agent:***@127.0.0.1: SOCKS5 "
                                     "proxy: address 127.0.0.1: missing port");
  EXPECT_EQ(platform_.Connections(), 0u);
}

TEST_F(ClientFactoryTest, LogsWithTheClockAndSendsTheUserAgentWhenAsked) {
  settings::Settings().debug = true;
  testing::FakeClock clock;
  for (const bool logging : {true, false}) {
    SCOPED_TRACE(logging);
    ::testing::internal::CaptureStderr();
    auto resp = Get({.logging = logging, .clock = &clock, .user_agent = "veldrin/9.9.9"});
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(resp) << resp.error().Text();
    EXPECT_EQ(platform_.Requests().back().Header("User-Agent"), "veldrin/9.9.9");
    const std::string done = "HTTP 200 in 0.000s: GET " + platform_.base_url() + "/a";
    EXPECT_EQ(log.find(done) != std::string::npos, logging) << log;
  }
}

TEST_F(ClientFactoryTest, SkipsTheCertificateCheckOnlyWhenAsked) {
  FakePlatform tls({.tls = true});
  tls.Route("GET", "/a", {FakeReply{200, "{}"}});
  for (const bool skip : {true, false}) {
    SCOPED_TRACE(skip);
    auto resp =
        NewClient({.skip_tls_verify = skip}).Do({"GET", tls.base_url() + "/a"}, util::Context());
    EXPECT_EQ(resp.has_value(), skip) << (resp ? "" : resp.error().Text());
  }
}

TEST_F(ClientFactoryTest, TheTimeOutBoundsTheWholeRequest) {
  platform_.Route("GET", "/slow", {FakeReply{.status = 200, .body = "{}", .delay = 300ms}});
  auto resp =
      NewClient({.timeout = 20ms}).Do({"GET", platform_.base_url() + "/slow"}, util::Context());
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Is(util::ErrorKind::kTimeout)) << resp.error().Text();
}

TEST_F(ClientFactoryTest, ABodySinkTakesTheBodyPastTheBoundAndItsErrorEndsTheRequest) {
  platform_.Route("GET", "/big", {FakeReply{.status = 200, .body_size = 300'000}});
  HttpRequest request{"GET", platform_.base_url() + "/big"};
  request.max_reply_bytes = 10;
  size_t taken = 0;
  int status = 0;
  request.body_sink = [&](const HttpResponse& head, std::string_view piece) -> util::Status {
    status = head.status;
    taken += piece.size();
    return {};
  };
  auto whole = NewClient({}).Do(request, util::Context());
  ASSERT_TRUE(whole) << whole.error().Text();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(taken, 300'000u);
  EXPECT_EQ(whole->body, "");

  request.body_sink = [](const HttpResponse&, std::string_view) -> util::Status {
    return util::Failf("disk full");
  };
  auto stopped = NewClient({}).Do(request, util::Context());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().Text(), "disk full");
}

TEST_F(ClientFactoryTest, ALargeBodyAskedToBeCheckedAsJSONIsCheckedOnItsWay) {
  const std::string large = "[\"" + std::string(size_t{2} << 20, 'x') + "\"]";
  const struct {
    const char* what;
    std::string body;
    size_t max_reply_bytes;
    bool asked;
    std::optional<bool> checked;  // absent: not checked on the way
    int status = 200;
  } cases[] = {
      {"large JSON", large, size_t{64} << 20, true, true},
      {"large, not JSON", large + "]", size_t{64} << 20, true, false},
      {"not asked", large, size_t{64} << 20, false, std::nullopt},
      {"small", "[1]", size_t{64} << 20, true, std::nullopt},
      {"cut at the bound", large, size_t{1} << 20, true, std::nullopt},
      {"an error reply", large, size_t{64} << 20, true, std::nullopt, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform_.Route("GET", "/doc", {FakeReply{.status = c.status, .body = c.body}});
    HttpRequest request{"GET", platform_.base_url() + "/doc"};
    request.max_reply_bytes = c.max_reply_bytes;
    request.check_json_on_arrival = c.asked;
    auto resp = NewClient({}).Do(request, util::Context());
    ASSERT_TRUE(resp) << resp.error().Text();
    ASSERT_EQ(resp->json_check.has_value(), c.checked.has_value());
    if (c.checked) {
      EXPECT_EQ(static_cast<bool>(resp->json_check->status), *c.checked);
    }
    EXPECT_EQ(resp->body, c.body.substr(0, c.max_reply_bytes));
  }
}

}  // namespace
}  // namespace veldrin::net
