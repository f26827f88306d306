#include "client/rest_core.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stop_token>

#include "client_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/proxies.h"
#include "support/temp_dir.h"

namespace veldrin::client {
namespace {

using std::chrono::seconds;
using testing::FakePlatform;
using testing::FakeReply;

constexpr const char* kToken = "tok.en.value";

// Cancels its context the moment a wait begins, as a user's interrupt would.
class CancellingClock final : public platform::Clock {
 public:
  explicit CancellingClock(std::stop_source& source) : source_(source) {}
  util::SteadyTime Now() const override { return inner_.Now(); }
  platform::SystemTime WallNow() const override { return inner_.WallNow(); }
  util::Status Sleep(util::Duration d, const util::Context& ctx) const override {
    source_.request_stop();
    return inner_.Sleep(d, ctx);
  }

 private:
  std::stop_source& source_;
  testing::FakeClock inner_;
};

class RestCoreTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    settings::Settings().base_url = platform_.base_url();
    settings::Settings().access_token = kToken;
  }
  APIClient Client(const std::string& proxy = "", bool skip_tls = false) {
    APIClientOptions options;
    options.proxy = proxy;
    options.skip_tls_verify = skip_tls;
    options.clock = &clock_;
    return APIClient(options);
  }
  std::vector<util::Duration> Waits() const { return clock_.Sleeps(); }

  testing::FakeClock clock_;
  FakePlatform platform_;
};

FakeReply Status(int status, std::string body = "{}") { return FakeReply{status, std::move(body)}; }

TEST_F(RestCoreTest, RetryMatrix) {
  const struct {
    const char* method;
    std::vector<FakeReply> replies;
    size_t attempts;
    bool ok;
  } cases[] = {
      {"POST", {Status(503), Status(503), Status(503), Status(200)}, 4, true},
      {"POST", {Status(500)}, 1, false},
      {"POST", {Status(501)}, 1, false},
      {"PUT", {Status(502), Status(504), Status(200)}, 3, true},
      {"GET", {Status(500)}, 4, false},
      {"HEAD", {Status(500), Status(200)}, 2, true},
      {"POST", {Status(429), Status(200)}, 2, true},
      {"DELETE", {Status(429)}, 4, false},
      {"PATCH", {Status(429, ""), Status(204, "")}, 2, true},
      {"GET", {Status(404)}, 1, false},
      {"POST", {FakeReply{200, std::string(100, 'x'), {}, 0, {}, true}, Status(200)}, 2, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/v1/case" + std::to_string(n++);
    SCOPED_TRACE(std::string(c.method) + " " + path);
    platform_.Route(c.method, path, c.replies);
    testing::FakeClock clock;
    APIClientOptions options;
    options.clock = &clock;
    const APIClient client(options);
    const JSONBody body =
        std::string(c.method) == "POST" ? JSONBody(nlohmann::ordered_json{{"n", 1}}) : std::nullopt;
    auto st = client.Do(util::Context(), c.method, path, body, nullptr);
    EXPECT_EQ(st.has_value(), c.ok) << (st ? "" : st.error().Text());
    EXPECT_EQ(platform_.Count(c.method, path), c.attempts);
    std::vector<util::Duration> want;
    for (size_t i = 1; i < c.attempts; ++i) want.push_back(seconds(1 << (i - 1)));
    EXPECT_EQ(clock.Sleeps(), want);
  }
}

TEST_F(RestCoreTest, RetriedPostSendsTheSameBodyEachTime) {
  platform_.Route("POST", "/v1/jobs",
                  {Status(503), Status(503), Status(503), Status(200, R"({"id":"j1"})")});
  nlohmann::json reply;
  ASSERT_TRUE(Client().Do(util::Context(), "POST", "/v1/jobs",
                          nlohmann::ordered_json{{"z", "<&>"}, {"a", 1}}, JSONDecoder(&reply)));
  EXPECT_EQ(reply["id"], "j1");
  const auto requests = platform_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) EXPECT_EQ(r.body, R"({"z":"\u003c\u0026\u003e","a":1})");
  EXPECT_EQ(Waits(), (std::vector<util::Duration>{seconds(1), seconds(2), seconds(4)}));
}

TEST_F(RestCoreTest, TransportErrorsAreRetriedForReadingMethodsOnly) {
  settings::Settings().base_url = "http://127.0.0.1:" + std::to_string(testing::ClosedPort());
  const struct {
    const char* method;
    size_t waits;
  } cases[] = {{"DELETE", 0}, {"POST", 0}, {"GET", 3}, {"HEAD", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    testing::FakeClock clock;
    APIClientOptions options;
    options.clock = &clock;
    auto st = APIClient(options).Do(util::Context(), c.method, "/v1/x", std::nullopt, nullptr);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text().rfind("API request: ", 0), 0u) << st.error().Text();
    EXPECT_EQ(clock.Sleeps().size(), c.waits);
  }
}

TEST_F(RestCoreTest, CancelledDuringAWaitStopsAtOnce) {
  platform_.Route("GET", "/v1/slow", {Status(503)});
  std::stop_source source;
  CancellingClock clock(source);
  APIClientOptions options;
  options.clock = &clock;
  auto st = APIClient(options).Do(util::Context(source.get_token()), "GET", "/v1/slow",
                                  std::nullopt, nullptr);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(util::ErrorKind::kCancelled)) << st.error().Text();
  EXPECT_EQ(platform_.Count("GET", "/v1/slow"), 1u);
}

TEST_F(RestCoreTest, ErrorBodiesAreQuotedAndCut) {
  const std::string long_body = std::string(500, 'a') + std::string(100, 'b');
  platform_.Route("GET", "/v1/long", {Status(404, long_body)});
  platform_.Route("GET", "/v1/short", {Status(400, "bad input")});
  platform_.Route("POST", "/v1/boom", {Status(500, "stack trace")});
  // A terminal title, a screen clear, a line break and a C1 control; then a two-byte character
  // across the 500-byte cut.
  platform_.Route("GET", "/v1/hostile",
                  {Status(403,
                          "\x1b]0;x\x07\x1b[2J\nnext \xc2\x9b"
                          "2J")});
  platform_.Route("GET", "/v1/split", {Status(404, std::string(499, 'a') + "\xc3\xa9tail")});
  platform_.Route("GET", "/v1/invalid", {Status(400, "bad \xff\xc3 byte")});
  const struct {
    const char* method;
    const char* path;
    bool debug;
    std::string error;
    int status;
  } cases[] = {
      {"GET", "/v1/long", false, "API error (status 404): " + std::string(500, 'a') + "...", 404},
      {"GET", "/v1/short", false, "API error (status 400): bad input", 400},
      {"POST", "/v1/boom", false, "API server error (status 500)", 500},
      {"POST", "/v1/boom", true, "API server error (status 500): stack trace", 500},
      {"GET", "/v1/hostile", false,
       "API error (status 403): \\x1b]0;x\\x07\\x1b[2J\\x0anext \\xc2\\x9b2J", 403},
      {"GET", "/v1/split", false, "API error (status 404): " + std::string(499, 'a') + "...", 404},
      {"GET", "/v1/invalid", false, "API error (status 400): bad \\xff\\xc3 byte", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    settings::Settings().debug = c.debug;
    ::testing::internal::CaptureStderr();
    auto st = Client().Do(util::Context(), c.method, c.path, std::nullopt, nullptr);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.error);
    EXPECT_EQ(st.error().HttpStatus(), c.status);
    EXPECT_EQ(log.find(kToken), std::string::npos) << "the token reached the debug log";
  }
}

TEST_F(RestCoreTest, RetryAfterIsLoggedButDoesNotChangeTheWait) {
  platform_.Route("GET", "/v1/limited",
                  {FakeReply{429, "", {{"Retry-After", "120"}}}, Status(200)});
  settings::Settings().debug = true;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(Client().Do(util::Context(), "GET", "/v1/limited", std::nullopt, nullptr));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Retry-After 120"), std::string::npos);
  EXPECT_EQ(Waits(), (std::vector<util::Duration>{seconds(1)}));
}

TEST_F(RestCoreTest, HeadersOfEveryAttempt) {
  platform_.Route("POST", "/v1/with-body", {Status(200)});
  platform_.Route("GET", "/v1/without", {Status(200)});
  ASSERT_TRUE(Client().Do(util::Context(), "POST", "/v1/with-body",
                          nlohmann::ordered_json::object(), nullptr));
  ASSERT_TRUE(Client().Do(util::Context(), "GET", "/v1/without", std::nullopt, nullptr));
  const auto with = platform_.Requests().at(0);
  EXPECT_EQ(with.Header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(with.Header("Cookie"), std::string("token=") + kToken);
  EXPECT_EQ(with.Header("Content-Type"), "application/json");
  EXPECT_EQ(with.Header("Accept"), "application/json");
  const auto without = platform_.Requests().at(1);
  EXPECT_FALSE(without.HasHeader("Content-Type"));
  EXPECT_EQ(without.Header("Accept"), "application/json");
}

TEST_F(RestCoreTest, EscapedPathBytesReachTheServerAsBuilt) {
  platform_.Route("GET", "/v1/files/a%2Fb%20c", {Status(200)});
  ASSERT_TRUE(Client().Do(util::Context(), "GET", "/v1/files/a%2Fb%20c?q=x%2Fy&n=1", std::nullopt,
                          nullptr));
  EXPECT_EQ(platform_.Requests().at(0).target, "/v1/files/a%2Fb%20c?q=x%2Fy&n=1");
}

TEST_F(RestCoreTest, RepliesAndTheirDecoding) {
  platform_.Route("DELETE", "/v1/empty", {Status(204, "")});
  platform_.Route("GET", "/v1/huge", {FakeReply{200, "", {}, kMaxAPIReplyBytes + 1000}});
  platform_.Route("GET", "/v1/raw", {Status(200, " {\"b\": 1.50, \"a\": [] }\n")});
  nlohmann::json untouched = {{"kept", true}};
  ASSERT_TRUE(
      Client().Do(util::Context(), "DELETE", "/v1/empty", std::nullopt, JSONDecoder(&untouched)));
  EXPECT_EQ(untouched, (nlohmann::json{{"kept", true}}));
  util::RawJSON raw;
  auto huge = Client().DoRawJSON(util::Context(), "GET", "/v1/huge", std::nullopt, &raw);
  ASSERT_FALSE(huge);
  // Past the bound the reply is not decoded: the error says why.
  EXPECT_EQ(huge.error().Text(), "read API reply (status 200): the reply is larger than 64 MiB");
  EXPECT_EQ(platform_.Count("GET", "/v1/huge"), 1u);
  EXPECT_FALSE(raw.checked);
  ASSERT_TRUE(Client().DoRawJSON(util::Context(), "GET", "/v1/raw", std::nullopt, &raw));
  EXPECT_EQ(raw.text, "{\"b\": 1.50, \"a\": [] }");
  // The printer trusts the mark and does not check the text again.
  EXPECT_TRUE(raw.checked);
}

// A large reply is checked while it arrives; what it gives is what the check after arrival gives,
// whichever of the two paths a reply takes.
TEST_F(RestCoreTest, ALargeReplyIsCheckedOnItsWayAsASmallOneIsAfter) {
  std::string large = "[";
  while (large.size() < (size_t{3} << 20)) large += "{\"n\":12345,\"s\":\"text<&>\"},";
  large += "{\"n\":0}]";
  const struct {
    const char* what;
    std::string body;
    const char* error;  // empty: kept
  } cases[] = {
      {"large", " " + large + "\n", ""},
      {"large, broken at its end", large.substr(0, large.size() - 1),
       "decode API reply: unexpected end of JSON input"},
      {"large, broken inside", "[1," + large.substr(1, large.size() - 2) + ",}",
       "decode API reply: invalid character '}' looking for beginning of value (offset "},
      {"small, broken", "[1,}",
       "decode API reply: invalid character '}' looking for beginning of "
       "value (offset 3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform_.Route("GET", "/v1/raw", {Status(200, c.body)});
    util::RawJSON raw;
    const util::Status got =
        Client().DoRawJSON(util::Context(), "GET", "/v1/raw", std::nullopt, &raw);
    if (*c.error == 0) {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(raw.text, large);
      EXPECT_TRUE(raw.checked);
      // The resume points found on the way move with the white space trimmed in front: the
      // pieces between them join to the text re-encoded in one pass.
      ASSERT_FALSE(raw.resume_points.empty());
      const auto whole = util::ReformatJSON(raw.text, "  ");
      ASSERT_TRUE(whole);
      std::string joined;
      ASSERT_TRUE(util::ReformatJSON(
          raw.text, "  ", [&joined](std::string_view piece) { joined.append(piece); },
          raw.resume_points, 3));
      EXPECT_EQ(joined, *whole);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text().rfind(c.error, 0), 0u) << got.error().Text();
      EXPECT_FALSE(raw.checked);
    }
  }
}

TEST_F(RestCoreTest, GuardsStopTheRequestBeforeAnythingIsSent) {
  settings::Settings().access_token = "";
  auto no_login = Client().Do(util::Context(), "GET", "/v1/x", std::nullopt, nullptr);
  ASSERT_FALSE(no_login);
  EXPECT_EQ(no_login.error().Text(), "not signed in: run `veldrin login` first");
  settings::Settings().base_url = "";
  settings::Settings().access_token = kToken;
  EXPECT_FALSE(Client().DoRaw(util::Context(), "GET", "/v1/x", nullptr, ""));
  EXPECT_EQ(platform_.Connections(), 0u);
}

TEST_F(RestCoreTest, RawCallSendsOnceAndLeavesTheStatusToTheCaller) {
  platform_.Route("PUT", "/v1/upload", {Status(503, "busy")});
  std::istringstream body("file bytes");
  auto reply =
      Client().DoRaw(util::Context(), "PUT", "/v1/upload", &body, "application/octet-stream");
  ASSERT_TRUE(reply) << reply.error().Text();
  EXPECT_EQ(reply->status, 503);
  EXPECT_EQ(reply->body, "busy");
  const auto req = platform_.Requests().at(0);
  EXPECT_EQ(req.body, "file bytes");
  EXPECT_EQ(req.Header("Content-Type"), "application/octet-stream");
  EXPECT_FALSE(req.HasHeader("Accept"));
  EXPECT_EQ(req.Header("Cookie"), std::string("token=") + kToken);
  EXPECT_EQ(platform_.Requests().size(), 1u);
}

TEST_F(RestCoreTest, CookieValueIsSanitized) {
  EXPECT_EQ(SanitizeCookieValue("abc.DEF-123_~"), "abc.DEF-123_~");
  EXPECT_EQ(SanitizeCookieValue("a;b\"c\\d"), "abcd");
  EXPECT_EQ(SanitizeCookieValue("a b,c"), "\"a b,c\"");
}

// Fresh settings with the base URL and the test's token, for the tests without the fixture.
void SignInTo(const std::string& base_url) {
  settings::Settings() = settings::ClientSettings{};
  settings::Settings().base_url = base_url;
  settings::Settings().access_token = kToken;
}

TEST(RestCoreTLS, TheTestCATrustedOnlyThroughTheCAFileVariable) {
  testing::ScopedEnv env;
  env.Unset("VELDRIN_CA_FILE");
  FakePlatform platform(testing::FakePlatformOptions{true});
  platform.Route("GET", "/v1/secure", {Status(200)});
  SignInTo(platform.base_url());
  testing::FakeClock clock;
  APIClientOptions options;
  options.clock = &clock;
  auto untrusted =
      APIClient(options).Do(util::Context(), "POST", "/v1/secure", std::nullopt, nullptr);
  ASSERT_FALSE(untrusted);
  options.skip_tls_verify = true;
  EXPECT_TRUE(APIClient(options).Do(util::Context(), "GET", "/v1/secure", std::nullopt, nullptr));
  options.skip_tls_verify = false;
  env.Set("VELDRIN_CA_FILE", platform.CAFile());
  auto trusted = APIClient(options).Do(util::Context(), "GET", "/v1/secure", std::nullopt, nullptr);
  EXPECT_TRUE(trusted) << trusted.error().Text();
  settings::Settings() = settings::ClientSettings{};
}

// A trust failure is the same on every try: it names its cause and is sent once.
TEST(RestCoreTLS, TrustFailuresNameTheirCauseAndAreNotRetried) {
  testing::ScopedEnv env;
  testing::TempDir dir;
  FakePlatform platform(testing::FakePlatformOptions{true});
  platform.Route("GET", "/v1/secure", {Status(200)});
  const std::string missing = dir.Join("missing.pem");
  const std::string not_pem = dir.WriteFile("not.pem", "no certificate here\n");
  const struct {
    const char* name;
    std::optional<std::string> ca_file;
    std::string want;  // the end of the error
  } cases[] = {
      {"a missing CA file", missing,
       ": the CA file " + missing + " (VELDRIN_CA_FILE) is missing or holds no PEM certificate"},
      {"a CA file without a certificate", not_pem,
       ": the CA file " + not_pem + " (VELDRIN_CA_FILE) is missing or holds no PEM certificate"},
      {"an untrusted server", std::nullopt, ""},
  };
  // The server counts a connection when it gets to it, so the count is checked once for all.
  const size_t before = platform.Connections();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ca_file) {
      env.Set("VELDRIN_CA_FILE", *c.ca_file);
    } else {
      env.Unset("VELDRIN_CA_FILE");
    }
    SignInTo(platform.base_url());
    testing::FakeClock clock;
    APIClientOptions options;
    options.clock = &clock;
    auto st = APIClient(options).Do(util::Context(), "GET", "/v1/secure", std::nullopt, nullptr);
    ASSERT_FALSE(st);
    const std::string text = st.error().Text();
    EXPECT_TRUE(st.error().Is(util::ErrorKind::kPermissionDenied)) << text;
    EXPECT_EQ(text.substr(0, 13), "API request: ") << text;
    if (!c.want.empty()) {
      ASSERT_GE(text.size(), c.want.size());
      EXPECT_EQ(text.substr(text.size() - c.want.size()), c.want);
    }
    EXPECT_TRUE(clock.Sleeps().empty());
  }
  EXPECT_LE(platform.Connections() - before, std::size(cases));
  settings::Settings() = settings::ClientSettings{};
}

// A proxy that refuses to open the tunnel is named as the refusing party; its status is not the
// platform's reply. (tinyproxy answers a wrong password with 401, others with 407.)
TEST_F(RestCoreTest, AProxyThatRefusesTheTunnelIsNamed) {
  VELDRIN_REQUIRE_PROGRAM("tinyproxy", "tinyproxy");
  testing::HttpProxy proxy("agent", "right");
  const std::string wrong = "http://agent:wrong@127.0.0.1:" + std::to_string(proxy.port());
  FakePlatform secure(testing::FakePlatformOptions{true});
  env_.Set("VELDRIN_CA_FILE", secure.CAFile());
  settings::Settings().base_url = secure.base_url();
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    auto st = Client(wrong).Do(util::Context(), method, "/v1/user/me", std::nullopt, nullptr);
    ASSERT_FALSE(st);
    const std::string text = st.error().Text();
    const std::string head = fmt::format(
        "API request: {} \"{}/v1/user/me\": the proxy http://127.0.0.1:{} refused the tunnel "
        "(status 4",
        method, secure.base_url(), proxy.port());
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_EQ(text.back(), ')') << text;
    EXPECT_EQ(text.find("wrong"), std::string::npos);
  }
  EXPECT_EQ(secure.Requests().size(), 0u);
}

TEST_F(RestCoreTest, ReachesThePlatformThroughEachProxy) {
  VELDRIN_REQUIRE_PROGRAM("microsocks", "microsocks");
  VELDRIN_REQUIRE_PROGRAM("tinyproxy", "tinyproxy");
  testing::SocksProxy socks("agent", "p:a@ss");
  testing::HttpProxy http("agent", "s3cret");
  platform_.Route("GET", "/v1/user/me", {Status(200, R"({"id":"u1"})")});
  settings::Settings().debug = true;
  for (const std::string& proxy : {socks.Setting(), http.Setting()}) {
    SCOPED_TRACE(proxy);
    ::testing::internal::CaptureStderr();
    nlohmann::json me;
    auto st =
        Client(proxy).Do(util::Context(), "GET", "/v1/user/me", std::nullopt, JSONDecoder(&me));
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(me["id"], "u1");
    EXPECT_EQ(platform_.Requests().back().peer, testing::kProxyEgressAddress);
    EXPECT_NE(log.find("agent:***@"), std::string::npos) << log;
    EXPECT_EQ(log.find("p:a@ss"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
  }
  EXPECT_NE(http.Log().find("Established connection"), std::string::npos);
  // A host on the bypass list is reached directly, whichever proxy is set.
  env_.Set("NO_PROXY", "127.0.0.1");
  const std::string http_log = http.Log();
  for (const std::string& proxy : {socks.Setting(), http.Setting()}) {
    SCOPED_TRACE(proxy);
    ASSERT_TRUE(Client(proxy).Do(util::Context(), "GET", "/v1/user/me", std::nullopt, nullptr));
    EXPECT_EQ(platform_.Requests().back().peer, "127.0.0.1");
  }
  EXPECT_EQ(http.Log(), http_log);
}

TEST_F(RestCoreTest, TheSignInClientTakesTheEnvironmentProxyWithoutAProxySetting) {
  VELDRIN_REQUIRE_PROGRAM("tinyproxy", "tinyproxy");
  testing::HttpProxy proxy("agent", "pw");
  platform_.Route("GET", "/a", {Status(200, "{}")});
  env_.Set("HTTP_PROXY", proxy.Setting());
  auto via_env = NewHTTPClient().Do({"GET", platform_.base_url() + "/a"}, util::Context());
  ASSERT_TRUE(via_env) << via_env.error().Text();
  EXPECT_EQ(platform_.Requests().back().peer, testing::kProxyEgressAddress);
  // A setting that is neither form is ignored: the environment still decides.
  settings::Settings().proxy = "ftp://nowhere:21";
  ASSERT_TRUE(NewHTTPClient().Do({"GET", platform_.base_url() + "/a"}, util::Context()));
  EXPECT_EQ(platform_.Requests().back().peer, testing::kProxyEgressAddress);
  env_.Set("NO_PROXY", "127.0.0.1");
  ASSERT_TRUE(NewHTTPClient().Do({"GET", platform_.base_url() + "/a"}, util::Context()));
  EXPECT_EQ(platform_.Requests().back().peer, "127.0.0.1");
}

}  // namespace
}  // namespace veldrin::client
