#include "net/proxy_dialer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/clean_env.h"
#include "support/fake_platform.h"
#include "support/proxies.h"
#include "support/scoped_env.h"

namespace veldrin::net {
namespace {

using testing::FakePlatform;
using testing::FakeReply;
using testing::ScopedEnv;

TEST(ProxyDialer, RecognisesProxyForms) {
  const struct {
    const char* setting;
    bool socks;
    bool http;
  } cases[] = {
      {"socks5://127.0.0.1:1080", true, false},
      {"SOCKS5H://u:p@h:1", true, false},
      {"socks5h://h:1", true, false},
      {"socks4://h:1", false, false},
      {"http://proxy:3128", false, true},
      {"HTTPS://proxy:3128", false, true},
      {"proxy:3128", false, false},
      {"", false, false},
      {"ftp://proxy:21", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(IsSocksProxy(c.setting), c.socks);
    EXPECT_EQ(IsHTTPProxyURL(c.setting), c.http);
  }
}

TEST(ProxyDialer, StripsSchemePrefixesInOrder) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"socks5://a:b@h:1", "a:b@h:1"},
      {"socks5h://h:1", "h:1"},
      {"SOCKS5://h:1", "h:1"},
      {"Socks5://h:1", "h:1"},  // any letter case, as IsSocksProxy accepts
      {"sOcKs5H://h:1", "h:1"},
      {"socks5h://socks5://h:1", "h:1"},  // each removal feeds the next test
      {"socks5://socks5h://h:1", "socks5h://h:1"},
      {"h:1", "h:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(StripProxyScheme(c.in), c.out);
  }
}

TEST(ProxyDialer, StripsHTTPSchemePrefixesInAnyCase) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://proxy:3128", "proxy:3128"},  {"HTTP://proxy:3128", "proxy:3128"},
      {"Https://proxy:3128", "proxy:3128"}, {"http://https://proxy:1", "proxy:1"},
      {"socks5://h:1", "socks5://h:1"},     {"proxy:3128", "proxy:3128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(StripHTTPProxyScheme(c.in), c.out);
  }
}

TEST(ProxyDialer, SocksSettingSplitsUserPartAtLastAtAndFirstColon) {
  const struct {
    const char* setting;
    const char* url;
    bool auth;
    const char* user;
    const char* password;
  } cases[] = {
      {"socks5://user:p:a@ss@127.0.0.1:1080", "socks5h://127.0.0.1:1080", true, "user", "p:a@ss"},
      {"socks5://127.0.0.1:1080", "socks5h://127.0.0.1:1080", false, "", ""},
      {"socks5h://@proxy:1", "socks5h://proxy:1", true, "", ""},
      {"socks5://alice@proxy:1", "socks5h://proxy:1", true, "alice", ""},
      {"socks5://us@er:pw@proxy:1", "socks5h://proxy:1", true, "us@er", "pw"},
      {"socks5://u:@[::1]:9050", "socks5h://[::1]:9050", true, "u", ""},
      {"Socks5://u:pw@proxy:1", "socks5h://proxy:1", true, "u", "pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    auto d = NewSocksDialer(c.setting);
    ASSERT_TRUE(d) << d.error().Text();
    ScopedEnv env;
    env.Unset("NO_PROXY").Unset("no_proxy");
    const ProxyRoute r = d->Route("example.com");
    EXPECT_EQ(r.url, c.url);
    EXPECT_EQ(r.auth, c.auth);
    EXPECT_EQ(r.username, c.user);
    EXPECT_EQ(r.password, c.password);
  }
}

TEST(ProxyDialer, SocksSettingWithoutHostOrPortFailsEachDialButNeverGoesDirect) {
  const struct {
    const char* setting;
    const char* fault;
  } cases[] = {
      {"socks5://proxy", "SOCKS5 proxy: address proxy: missing port"},
      {"socks5://proxy:1080/", "SOCKS5 proxy: address proxy:1080/: invalid port"},
      {"socks5://u:p@", "SOCKS5 proxy: address : missing port"},
      {"socks5://:1080", "SOCKS5 proxy: address :1080: missing host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    ScopedEnv env;
    env.Set("NO_PROXY", "127.0.0.1").Unset("no_proxy");
    auto d = NewSocksDialer(c.setting);
    ASSERT_TRUE(d) << d.error().Text();
    const ProxyRoute r = d->Route("api.example.test");
    EXPECT_FALSE(r.Direct());
    ASSERT_TRUE(r.fault);
    EXPECT_EQ(r.fault->Text(), c.fault);
    auto conn = (*d)(util::Context(), "tcp", "api.example.test:443");
    ASSERT_FALSE(conn);
    // The failure names the address, never the password.
    EXPECT_EQ(conn.error().Text().find(":p@"), std::string::npos) << conn.error().Text();
    EXPECT_NE(conn.error().Text().find(c.fault), std::string::npos) << conn.error().Text();
    // A bypassed host does not depend on the proxy at all.
    EXPECT_TRUE(d->Route("127.0.0.1").Direct());
    EXPECT_FALSE(d->Route("127.0.0.1").fault);
  }
}

TEST(ProxyDialer, BypassListRules) {
  const struct {
    const char* list;
    const char* host;
    bool direct;
  } cases[] = {
      {"example.com,.corp.local", "example.com", true},
      {"example.com,.corp.local", "api.example.com", true},
      {"example.com,.corp.local", "badexample.com", false},
      {"example.com,.corp.local", "corp.local", true},
      {"example.com,.corp.local", "x.corp.local", true},
      {"example.com,.corp.local", "example.company", false},
      {"example.com,.corp.local", "EXAMPLE.COM", true},
      {"EXAMPLE.com", "api.example.COM", true},
      {" example.com , ,", "example.com", true},
      {"*", "anything.at.all", true},
      {" * ", "anything", false},
      {"a.com,*", "b.com", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.10", false},
      {"example.com", "", false},
      {"", "example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    ScopedEnv env;
    env.Set("NO_PROXY", c.list).Unset("no_proxy");
    EXPECT_EQ(BypassesProxy(c.host), c.direct);
  }
}

TEST(ProxyDialer, LowerCaseBypassVariableServesWhenTheUpperOneIsEmpty) {
  ScopedEnv env;
  env.Set("NO_PROXY", "").Set("no_proxy", "internal");
  EXPECT_EQ(NoProxyList(), "internal");
  EXPECT_TRUE(BypassesProxy("internal"));
  env.Set("NO_PROXY", "outer");
  EXPECT_EQ(NoProxyList(), "outer");
}

TEST(ProxyDialer, HttpSelectorUsesProxyUnlessBypassedAndDecodesCredentials) {
  ScopedEnv env;
  env.Set("NO_PROXY", "direct.example").Unset("no_proxy");
  auto selector = ProxyFunc("http://u%40x:p%3Aw@127.0.0.1:3128");
  ASSERT_TRUE(selector);
  const ProxyRoute proxied = (*selector)("api.example");
  EXPECT_EQ(proxied.url, "http://127.0.0.1:3128");
  EXPECT_TRUE(proxied.auth);
  EXPECT_EQ(proxied.username, "u@x");
  EXPECT_EQ(proxied.password, "p:w");
  EXPECT_TRUE((*selector)("direct.example").Direct());
  EXPECT_FALSE(ProxyFunc("http://[::1"));
}

TEST(ProxyDialer, RouteForFollowsTheCallersOrder) {
  ScopedEnv env;
  env.Unset("NO_PROXY").Unset("no_proxy");
  EXPECT_EQ(RouteFor("http://p:1", "h").url, "http://p:1");
  EXPECT_EQ(RouteFor("socks5://p:1", "h").url, "socks5h://p:1");
  // A mistyped SOCKS address fails the connection rather than sending it direct.
  EXPECT_FALSE(RouteFor("socks5://p", "h").Direct());
  EXPECT_TRUE(RouteFor("socks5://p", "h").fault);
  EXPECT_FALSE(RouteFor("socks5://p:1", "h").fault);
  EXPECT_TRUE(RouteFor("ftp://p:1", "h").Direct());
  EXPECT_TRUE(RouteFor("", "h").Direct());
}

TEST(ProxyDialer, MasksPasswordsForLogLines) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"socks5://user:p:a@ss@127.0.0.1:1080", "socks5://user:***@127.0.0.1:1080"},
      {"http://u:secret@proxy:3128", "http://u:***@proxy:3128"},
      {"http://u@proxy:3128", "http://u@proxy:3128"},
      {"http://proxy:3128", "http://proxy:3128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MaskProxyPassword(c.in), c.out);
  }
  ProxyRoute r{"socks5h://h:1", true, "user", "pw"};
  EXPECT_EQ(r.Display(), "socks5h://user:***@h:1");
}

TEST(ProxyDialer, SplitsHostAndPort) {
  auto ok = SplitHostPort("[::1]:8080");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->first, "::1");
  EXPECT_EQ(ok->second, 8080);
  for (const char* bad : {"host", "host:", "host:x", "host:70000", "::1:80", "[::1]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(SplitHostPort(bad));
  }
}

// Sends one HTTP request over a connected socket and returns the whole reply.
std::string Exchange(const Connection& conn, int port) {
  const std::string req = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(::write(conn.Get(), req.data(), req.size()), static_cast<ssize_t>(req.size()));
  std::string reply;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(conn.Get(), buf, sizeof(buf))) > 0) reply.append(buf, static_cast<size_t>(n));
  return reply;
}

class DialThroughProxies : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UnsetClientVariables(env_);
    platform_.Route("GET", "/ping", {FakeReply{200, "pong"}});
  }
  ScopedEnv env_;
  FakePlatform platform_;
};

TEST_F(DialThroughProxies, DirectConnectionHandsBackTheSocket) {
  auto conn = DialRoute(ProxyRoute{}, "127.0.0.1", platform_.Port(), util::Context());
  ASSERT_TRUE(conn) << conn.error().Text();
  EXPECT_NE(Exchange(*conn, platform_.Port()).find("pong"), std::string::npos);
  EXPECT_EQ(platform_.Requests().at(0).peer, "127.0.0.1");
}

TEST_F(DialThroughProxies, SocksWithPasswordHoldingColonAndAt) {
  VELDRIN_REQUIRE_PROGRAM("microsocks", "microsocks");
  testing::SocksProxy proxy("agent", "p:a@ss");
  auto dialer = NewSocksDialer(proxy.Setting());
  ASSERT_TRUE(dialer) << dialer.error().Text();
  auto conn = (*dialer)(util::Context(), "tcp", "127.0.0.1:" + std::to_string(platform_.Port()));
  ASSERT_TRUE(conn) << conn.error().Text();
  EXPECT_NE(Exchange(*conn, platform_.Port()).find("pong"), std::string::npos);
  EXPECT_EQ(platform_.Requests().at(0).peer, testing::kProxyEgressAddress);
}

TEST_F(DialThroughProxies, SocksWithWrongPasswordFails) {
  VELDRIN_REQUIRE_PROGRAM("microsocks", "microsocks");
  testing::SocksProxy proxy("agent", "right");
  auto dialer = NewSocksDialer("socks5://agent:wrong@127.0.0.1:" + std::to_string(proxy.port()));
  ASSERT_TRUE(dialer);
  auto conn = (*dialer)(util::Context(), "tcp", "127.0.0.1:" + std::to_string(platform_.Port()));
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Text().find("wrong"), std::string::npos) << conn.error().Text();
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(DialThroughProxies, BypassedHostIsDialledDirectlyDespiteTheSocksProxy) {
  VELDRIN_REQUIRE_PROGRAM("microsocks", "microsocks");
  testing::SocksProxy proxy("agent", "pw");
  env_.Set("NO_PROXY", "127.0.0.1");
  auto dialer = NewSocksDialer(proxy.Setting());
  ASSERT_TRUE(dialer);
  auto conn = (*dialer)(util::Context(), "tcp", "127.0.0.1:" + std::to_string(platform_.Port()));
  ASSERT_TRUE(conn) << conn.error().Text();
  EXPECT_NE(Exchange(*conn, platform_.Port()).find("pong"), std::string::npos);
  EXPECT_EQ(platform_.Requests().at(0).peer, "127.0.0.1");
}

TEST_F(DialThroughProxies, HttpConnectTunnelWithBasicAuth) {
  VELDRIN_REQUIRE_PROGRAM("tinyproxy", "tinyproxy");
  testing::HttpProxy proxy("agent", "secret");
  auto selector = ProxyFunc(proxy.Setting());
  ASSERT_TRUE(selector);
  auto conn = DialRoute((*selector)("127.0.0.1"), "127.0.0.1", platform_.Port(), util::Context());
  ASSERT_TRUE(conn) << conn.error().Text();
  EXPECT_NE(Exchange(*conn, platform_.Port()).find("pong"), std::string::npos);
  EXPECT_EQ(platform_.Requests().at(0).peer, testing::kProxyEgressAddress);
  EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos);
}

TEST_F(DialThroughProxies, HttpsProxyCannotCarryAPlainConnection) {
  auto conn =
      DialRoute(ProxyRoute{"https://127.0.0.1:1"}, "127.0.0.1", platform_.Port(), util::Context());
  ASSERT_FALSE(conn);
  EXPECT_NE(conn.error().Text().find("HTTPS proxy"), std::string::npos);
}

TEST_F(DialThroughProxies, FaultyRouteFailsWithoutConnecting) {
  auto route = RouteFor("socks5://agent:secret@127.0.0.1", "127.0.0.1");
  ASSERT_TRUE(route.fault);
  auto conn = DialRoute(route, "127.0.0.1", platform_.Port(), util::Context());
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Text(), "dial 127.0.0.1:" + std::to_string(platform_.Port()) +
                                     " through socks5h://agent:***@127.0.0.1: SOCKS5 proxy: "
                                     "address 127.0.0.1: missing port");
  EXPECT_EQ(platform_.Connections(), 0u);
}

TEST_F(DialThroughProxies, RefusedConnectionIsAnError) {
  auto conn = DialRoute(ProxyRoute{}, "127.0.0.1", testing::ClosedPort(), util::Context());
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().Is(util::ErrorKind::kIo)) << conn.error().Text();
}

}  // namespace
}  // namespace veldrin::net
