#include "net/http_client.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "settings/log.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/proxies.h"

namespace veldrin::net {
namespace {

using testing::FakePlatform;
using testing::FakeReply;

// A stream that cannot tell its length in advance.
class UnsizedBuf : public std::streambuf {
 public:
  explicit UnsizedBuf(std::string data) : data_(std::move(data)) {
    setg(data_.data(), data_.data(), data_.data() + data_.size());
  }

 protected:
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
    return -1;
  }
  pos_type seekpos(pos_type, std::ios_base::openmode) override { return -1; }

 private:
  std::string data_;
};

class HttpClientTest : public testing::CleanEnvTest {
 protected:
  HttpClient Client(const TransportOptions& options = {}) {
    auto transport = std::make_shared<LoggingTransport>(NewCurlTransport(options), clock_);
    return HttpClient(std::move(transport), std::chrono::seconds(10), clock_);
  }
  std::string Url(const std::string& path) const { return platform_.base_url() + path; }

  testing::FakeClock clock_;
  FakePlatform platform_;
};

TEST_F(HttpClientTest, DebugLinesOfTheLoggingTransport) {
  platform_.Route("GET", "/a", {FakeReply{200, "{}"}});
  platform_.Route("POST", "/b", {FakeReply{201, "{}"}});
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/c";
  UnsizedBuf unsized("streamed");
  std::istream unsized_stream(&unsized);
  const struct {
    const char* name;
    HttpRequest req;
    std::string first;
    std::string second_prefix;
  } cases[] = {
      {"no body",
       {"GET", Url("/a?q=1")},
       "HTTP GET " + Url("/a?q=1"),
       "HTTP 200 in 0.000s: GET " + Url("/a?q=1")},
      {"body",
       {"POST", Url("/b"), {}, std::string("12345")},
       "HTTP POST " + Url("/b") + " (5 bytes)",
       "HTTP 201 in 0.000s: POST " + Url("/b")},
      {"unsized body",
       {"POST", Url("/b"), {}, std::nullopt, &unsized_stream},
       "HTTP POST " + Url("/b"),
       "HTTP 201 in 0.000s: POST " + Url("/b")},
      {"refused", {"GET", refused}, "HTTP GET " + refused, "HTTP error: GET \"" + refused + "\": "},
  };
  settings::Settings().debug = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    (void)Client().Do(c.req, util::Context());
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string first = "[veldrin debug] " + c.first + "\n";
    ASSERT_EQ(err.substr(0, first.size()), first) << err;
    const std::string second = err.substr(first.size());
    EXPECT_EQ(second.rfind("[veldrin debug] " + c.second_prefix, 0), 0u) << second;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
  }
}

TEST_F(HttpClientTest, NoOutputWithDebugOff) {
  platform_.Route("GET", "/a", {FakeReply{200, "{}"}});
  ::testing::internal::CaptureStderr();
  auto resp =
      Client().Do({"GET", Url("/a"), {{"Authorization", "Bearer secret", true}}}, util::Context());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 200);
}

TEST_F(HttpClientTest, CredentialsNeverFollowARedirectToAnotherOrigin) {
  FakePlatform other;
  other.Route("GET", "/landing", {FakeReply{200, "{}"}});
  platform_.Route("GET", "/away",
                  {FakeReply{302, "", {{"Location", other.base_url() + "/landing"}}}});
  platform_.Route("GET", "/here", {FakeReply{301, "", {{"Location", "/landing?x=1"}}}});
  platform_.Route("GET", "/landing", {FakeReply{200, "{}"}});
  const std::vector<HttpHeader> headers = {
      {"Authorization", "Bearer tok", true}, {"Cookie", "token=tok", true}, {"X-Plain", "kept"}};
  auto away = Client().Do({"GET", Url("/away"), headers}, util::Context());
  ASSERT_TRUE(away) << away.error().Text();
  EXPECT_EQ(away->status, 200);
  const auto landed = other.Requests().at(0);
  EXPECT_FALSE(landed.HasHeader("Authorization"));
  EXPECT_FALSE(landed.HasHeader("Cookie"));
  EXPECT_EQ(landed.Header("X-Plain"), "kept");

  auto here = Client().Do({"GET", Url("/here"), headers}, util::Context());
  ASSERT_TRUE(here);
  const auto same = platform_.Requests().back();
  EXPECT_EQ(same.target, "/landing?x=1");
  EXPECT_EQ(same.Header("Authorization"), "Bearer tok");
  EXPECT_EQ(same.Header("Cookie"), "token=tok");
}

TEST_F(HttpClientTest, RedirectMethodRules) {
  platform_.Route("POST", "/see-other", {FakeReply{303, "", {{"Location", "/done"}}}});
  platform_.Route("POST", "/temporary", {FakeReply{307, "", {{"Location", "/done"}}}});
  platform_.Route("GET", "/done", {FakeReply{200, "get"}});
  platform_.Route("POST", "/done", {FakeReply{200, "post"}});
  platform_.Route("GET", "/loop", {FakeReply{302, "", {{"Location", "/loop"}}}});
  const HttpHeader type{"Content-Type", "application/json"};
  auto seen =
      Client().Do({"POST", Url("/see-other"), {type}, std::string("{\"a\":1}")}, util::Context());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->body, "get");
  EXPECT_EQ(platform_.Requests().back().body, "");
  EXPECT_FALSE(platform_.Requests().back().HasHeader("Content-Type"));
  auto kept =
      Client().Do({"POST", Url("/temporary"), {type}, std::string("{\"a\":1}")}, util::Context());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->body, "post");
  EXPECT_EQ(platform_.Requests().back().body, "{\"a\":1}");
  auto loop = Client().Do({"GET", Url("/loop")}, util::Context());
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().Text().find("stopped after 10 redirects"), std::string::npos);
  EXPECT_EQ(platform_.Count("GET", "/loop"), 11u);
}

// A redirect must not carry a secret body elsewhere, nor leave TLS, nor pass the caller's check.
TEST_F(HttpClientTest, RedirectsThatAreRefused) {
  FakePlatform secure({.tls = true});
  env_.Set("VELDRIN_CA_FILE", secure.CAFile());
  FakePlatform other;
  other.Route("POST", "/x", {FakeReply{200, "{\"access_token\":\"stolen\"}"}});
  other.Route("GET", "/x", {FakeReply{200, "{}"}});
  const std::string away = other.base_url() + "/x";
  platform_.Route("POST", "/token", {FakeReply{307, "", {{"Location", away}}}});
  secure.Route("GET", "/plain", {FakeReply{302, "", {{"Location", away}}}});
  secure.Route("GET", "/secure", {FakeReply{302, "", {{"Location", "/landing"}}}});
  secure.Route("GET", "/landing", {FakeReply{200, "landed"}});
  platform_.Route("GET", "/checked", {FakeReply{302, "", {{"Location", away}}}});
  const std::string other_host = "127.0.0.1";

  HttpRequest secret{"POST", Url("/token"), {}, std::string("refresh_token=secret")};
  secret.follow_redirects = false;
  HttpRequest checked{"GET", Url("/checked")};
  checked.redirect_check = [](const util::Url& target) -> util::Status {
    return util::Failf("not the registry: {}", target.HostPort());
  };
  const struct {
    const char* name;
    HttpRequest req;
    std::string want;  // the whole error, empty for a success
  } cases[] = {
      {"a secret body follows no redirect", secret,
       "POST \"" + Url("/token") + "\": the server redirects (status 307) to host \"" + other_host +
           "\"; a request that carries a secret follows no redirect"},
      {"https never falls back to http",
       {"GET", secure.base_url() + "/plain"},
       "GET \"" + secure.base_url() +
           "/plain\": refusing the redirect (status 302) from https to "
           "plain http at host \"" +
           other_host + "\""},
      {"the caller's check decides", checked,
       "GET \"" + Url("/checked") +
           "\": redirect (status 302): not the registry: " + other.base_url().substr(7)},
      {"https to https is followed", {"GET", secure.base_url() + "/secure"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto resp = Client().Do(c.req, util::Context());
    if (c.want.empty()) {
      ASSERT_TRUE(resp) << resp.error().Text();
      EXPECT_EQ(resp->body, "landed");
    } else {
      ASSERT_FALSE(resp) << resp->status;
      EXPECT_EQ(resp.error().Text(), c.want);
    }
  }
  EXPECT_EQ(other.Connections(), 0u);
}

// A presigned URL's query is its signature: no error names it, nor the query of a redirect target.
TEST_F(HttpClientTest, ASecretQueryIsHiddenAlsoInARedirectTarget) {
  const std::string closed = fmt::format("http://127.0.0.1:{}", testing::ClosedPort());
  platform_.Route("GET", "/signed",
                  {FakeReply{302, "", {{"Location", closed + "/bucket/f?sig=target-secret"}}}});
  platform_.Route("GET", "/loop", {FakeReply{302, "", {{"Location", "/loop?sig=loop-secret"}}}});
  const struct {
    const char* name;
    std::string url;
    std::string want_prefix;
  } cases[] = {
      {"the request's own URL", closed + "/bucket/f?sig=first-secret",
       "GET \"" + closed + "/bucket/f?…\": "},
      {"a redirect target", Url("/signed?sig=first-secret"), "GET \"" + closed + "/bucket/f?…\": "},
      {"a redirect loop", Url("/loop?sig=first-secret"),
       "GET \"" + Url("/loop?…") + "\": stopped after 10 redirects"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest req{"GET", c.url};
    req.secret_query = true;
    auto resp = Client().Do(req, util::Context());
    ASSERT_FALSE(resp) << resp->status;
    const std::string text = resp.error().Text();
    EXPECT_EQ(text.rfind(c.want_prefix, 0), 0u) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
}

TEST_F(HttpClientTest, ReplyIsCutAtTheBoundAndAShortBodyIsAReadError) {
  platform_.Route("GET", "/big", {FakeReply{200, std::string(1000, 'a')}});
  platform_.Route("GET", "/short", {FakeReply{200, std::string(1000, 'b'), {}, 0, {}, true}});
  HttpRequest big{"GET", Url("/big")};
  big.max_reply_bytes = 100;
  auto cut = Client().Do(big, util::Context());
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->body, std::string(100, 'a'));
  EXPECT_FALSE(cut->body_error);
  auto truncated = Client().Do({"GET", Url("/short")}, util::Context());
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated->status, 200);
  EXPECT_TRUE(truncated->body_error);
}

TEST_F(HttpClientTest, HeaderValuesWithLineBreaksAreRefused) {
  auto r = Client().Do({"GET", Url("/a"), {{"Authorization", "Bearer x\r\nX-Evil: 1", true}}},
                       util::Context());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(util::ErrorKind::kInvalidArgument));
  EXPECT_EQ(r.error().Text().find("X-Evil"), std::string::npos);
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(HttpClientTest, EnvironmentProxyBySchemeOfTheURL) {
  env_.Set("HTTPS_PROXY", "secure:1").Set("http_proxy", "http://plain:2");
  EXPECT_EQ(EnvironmentProxyFor("https://a/x"), "http://secure:1");
  EXPECT_EQ(EnvironmentProxyFor("http://a/x"), "http://plain:2");
  env_.Unset("HTTPS_PROXY");
  EXPECT_EQ(EnvironmentProxyFor("https://a/x"), "");
}

}  // namespace
}  // namespace veldrin::net
