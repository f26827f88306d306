#include "remote/instance_channel.h"

#include <gtest/gtest.h>

#include <chrono>

#include "channel_fixture.h"
#include "instances/names.h"
#include "net/websocket.h"
#include "remote/names.h"
#include "support/fake_clock.h"
#include "support/proxies.h"

namespace veldrin::remote {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::FakeInstanceChannel;
using testing::FakeReply;

class InstanceChannelTest : public ChannelTest {
 protected:
  util::Result<std::unique_ptr<RPCClient>> Dial(const std::string& id = "inst-1") {
    return DialInstanceChannel(util::Context(), id, Options());
  }
  RPCOptions Options() {
    RPCOptions options;
    options.call_timeout = milliseconds(300);
    options.clock = &clock_;  // the heartbeat stays still unless a test advances it
    return options;
  }
  // The channel upgrade requests, in order.
  std::vector<testing::RecordedRequest> Upgrades() const {
    std::vector<testing::RecordedRequest> out;
    for (const auto& r : platform_.Requests()) {
      if (r.path.ends_with("/channel")) out.push_back(r);
    }
    return out;
  }

  testing::FakeClock clock_{testing::FakeSleep::kWaitsForAdvance};
};

TEST_F(InstanceChannelTest, EveryConnectionJoinsFsWithAFreshTicketAndNoOtherCredential) {
  for (int round = 0; round < 2; ++round) {
    auto client = Dial();
    ASSERT_TRUE(client) << client.error().Text();
    (*client)->Close();
  }
  EXPECT_EQ(channel_.Tickets(), (std::vector<std::string>{"ticket-1", "ticket-2"}));
  EXPECT_EQ(channel_.DialedTickets(), channel_.Tickets());
  EXPECT_EQ(channel_.Joins(), (std::vector<std::string>{"fs", "fs"}));
  const auto frames = platform_.ChannelFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.at(0).text, R"({"type":"channel","channel":"fs"})");
  for (const auto& upgrade : Upgrades()) {
    EXPECT_EQ(upgrade.target, "/v1/computer/instances/inst-1/channel?ticket=" +
                                  upgrade.target.substr(upgrade.target.find('=') + 1));
    EXPECT_FALSE(upgrade.HasHeader("Authorization"));
    EXPECT_FALSE(upgrade.HasHeader("Cookie"));
  }
}

TEST_F(InstanceChannelTest, InstanceIdIsEscapedAsOnePathSegment) {
  channel_.AddInstance("team/box 1");
  auto client = Dial("team/box 1");
  ASSERT_TRUE(client) << client.error().Text();
  ASSERT_EQ(Upgrades().size(), 1u);
  EXPECT_EQ(Upgrades().at(0).target,
            "/v1/computer/instances/team%2Fbox%201/channel?ticket=ticket-1");
}

TEST_F(InstanceChannelTest, CallsAreNumberedFromOneWithTheirParamsAsGiven) {
  channel_.Handle("fs/stat", [](const json& m) -> std::vector<std::string> {
    return {FakeInstanceChannel::Result(m["id"], {{"size", 3}, {"name", "a"}})};
  });
  auto client = Dial();
  ASSERT_TRUE(client);
  auto first = (*client)->Call("fs/stat", {{"path", "/a"}});
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(*first, R"({"name":"a","size":3})");
  ASSERT_TRUE((*client)->Call("fs/stat"));
  const auto messages = channel_.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages.at(0).dump(),
            R"({"id":1,"jsonrpc":"2.0","method":"fs/stat","params":{"path":"/a"}})");
  EXPECT_EQ(messages.at(1).dump(), R"({"id":2,"jsonrpc":"2.0","method":"fs/stat","params":null})");
}

TEST_F(InstanceChannelTest, NotificationsCarryNoIdAndUseNoNumber) {
  channel_.Answer("fs/stat", 1);
  auto client = Dial();
  ASSERT_TRUE(client);
  ASSERT_TRUE((*client)->Notify("fs/watch", {{"path", "/a"}}));
  ASSERT_TRUE((*client)->Call("fs/stat"));
  const auto messages = channel_.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages.at(0).dump(),
            R"({"jsonrpc":"2.0","method":"fs/watch","params":{"path":"/a"}})");
  EXPECT_EQ(messages.at(1)["id"], 1);
}

TEST_F(InstanceChannelTest, ACallTakesOnlyItsOwnResponse) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // sent ahead of the call's own response
    std::string own;                  // "" sends none
    std::string result;
    std::string error;  // the call's error text, "" for success
  };
  const std::string ok = R"({"jsonrpc":"2.0","id":1,"result":{"b":1,"a":[2.5,"x"]}})";
  const Case cases[] = {
      {"own response", {}, ok, R"({"b":1,"a":[2.5,"x"]})", ""},
      {"no result member", {}, R"({"jsonrpc":"2.0","id":1})", "", ""},
      {"null result", {}, R"({"jsonrpc":"2.0","id":1,"result":null})", "null", ""},
      {"error without its code",
       {},
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"no such file"}})",
       "",
       "fs/read: no such file"},
      {"own id with a method too", {}, R"({"id":1,"method":"x","result":7})", "7", ""},
      {"other ids, non-JSON, other notifications and odd types skipped",
       {R"({"jsonrpc":"2.0","id":2,"result":"not mine"})", "not json at all", "[1,2]",
        R"({"jsonrpc":"2.0","method":"fs/changed","params":{"path":"/a"}})",
        R"({"id":"1","result":"string id"})", R"({"id":1.5,"result":"fraction"})",
        R"({"id":1,"error":"flat","result":"bad error"})"},
       ok,
       R"({"b":1,"a":[2.5,"x"]})",
       ""},
      {"only others until the deadline",
       {R"({"jsonrpc":"2.0","id":2,"result":1})"},
       "",
       "",
       "call fs/read: no response within 300ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    channel_.Handle("fs/read", [&c](const json&) {
      std::vector<std::string> out = c.before;
      if (!c.own.empty()) out.push_back(c.own);
      return out;
    });
    auto client = Dial();
    ASSERT_TRUE(client);
    auto result = (*client)->Call("fs/read", {{"path", "/a"}});
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().Text();
      EXPECT_EQ(*result, c.result);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().Text(), c.error);
    }
  }
}

TEST_F(InstanceChannelTest, DeadlineHoldsHoweverManyMessagesArrive) {
  channel_.Handle("fs/read", [](const json&) {
    return std::vector<std::string>{R"({"jsonrpc":"2.0","id":9,"result":1})"};
  });
  auto client = Dial();
  ASSERT_TRUE(client);
  // Messages for others keep coming while the call waits.
  std::atomic<bool> done{false};
  std::thread noise([&] {
    while (!done) {
      platform_.SendOnChannels(R"({"jsonrpc":"2.0","id":5,"result":1})");
      std::this_thread::sleep_for(milliseconds(20));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  auto result = (*client)->Call("fs/read");
  const auto took = std::chrono::steady_clock::now() - start;
  done = true;
  noise.join();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(util::ErrorKind::kTimeout));
  EXPECT_LT(took, seconds(3));
}

TEST_F(InstanceChannelTest, KeepAliveDuringACallIsAnsweredWithItsNumber) {
  channel_.Handle("fs/list", [](const json& m) -> std::vector<std::string> {
    return {FakeInstanceChannel::Notification("keepalive", {{"ts", 42}}),
            R"({"jsonrpc":"2.0","method":"keepalive"})",
            FakeInstanceChannel::Result(m["id"], json::array())};
  });
  channel_.Handle("keepalive.ack", [](const json&) { return std::vector<std::string>{}; });
  auto client = Dial();
  ASSERT_TRUE(client);
  auto result = (*client)->Call("fs/list");
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(*result, "[]");
  ASSERT_TRUE(platform_.WaitForChannelFrames(4));
  const auto messages = channel_.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages.at(1).dump(),
            R"({"jsonrpc":"2.0","method":"keepalive.ack","params":{"ts":42}})");
  EXPECT_EQ(messages.at(2).dump(),
            R"({"jsonrpc":"2.0","method":"keepalive.ack","params":{"ts":0}})");
}

TEST_F(InstanceChannelTest, HeartbeatGoesOutEveryTwentyFiveSecondsUntilClose) {
  auto client = Dial();
  ASSERT_TRUE(client);
  while (clock_.Sleeps().empty()) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(clock_.Sleeps().at(0), seconds(25));
  clock_.Advance(seconds(25));
  ASSERT_TRUE(platform_.WaitForChannelFrames(2));
  (*client)->Close();
  (*client)->Close();
  clock_.Advance(seconds(100));
  const auto frames = platform_.ChannelFrames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(json::parse(frames.at(1).text)["method"], "ping");
  EXPECT_TRUE(frames.at(2).close);
  EXPECT_EQ(frames.at(2).text, std::string("\x03\xe8", 2));  // 1000, no reason
}

TEST_F(InstanceChannelTest, ARefusedOrUnreadableJoinLeavesNothingOpen) {
  struct Case {
    const char* reply;
    const char* error;
  };
  const Case cases[] = {
      {R"({"message":"no such channel"})",
       R"(join channel fs: refused: no such channel (type ""))"},
      {R"({"type":"error","message":"busy","extra":1})",
       R"(join channel fs: refused: busy (type "error"))"},
      {R"({"type":7,"message":["x"]})", R"(join channel fs: refused:  (type ""))"},
      {"not json", "join channel fs: read the join reply: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    channel_.JoinReply(c.reply);
    auto client = Dial();
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().Text().starts_with(c.error)) << client.error().Text();
    // The server sees the close a moment after the client has given up.
    EXPECT_TRUE(platform_.WaitForNoOpenChannels());
  }
}

TEST_F(InstanceChannelTest, TicketFailureComesBackUnchangedBeforeAnyDial) {
  testing::FakePlatform other;
  settings::Settings().base_url = other.base_url();
  other.Route("POST", instances::kChannelTicketPath, {FakeReply{200, R"({"code":0,"data":{}})"}});
  auto client = Dial();
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().Text(), "the platform gave no channel ticket");
  EXPECT_EQ(other.Requests().size(), 1u);
}

TEST_F(InstanceChannelTest, DialFailureIsWrapped) {
  auto client = Dial("not-served");
  ASSERT_FALSE(client);
  EXPECT_TRUE(client.error().Text().starts_with("dial instance channel: "))
      << client.error().Text();
  EXPECT_EQ(client.error().HttpStatus(), 404);
}

TEST_F(InstanceChannelTest, ProxySettingsThatGiveNoProxyDialDirectly) {
  for (const char* setting : {"", "http://[::1"}) {
    SCOPED_TRACE(setting);
    settings::Settings().proxy = setting;
    auto client = Dial();
    ASSERT_TRUE(client) << client.error().Text();
  }
}

TEST_F(InstanceChannelTest, UnusableSocksSettingNeverGoesDirect) {
  channel_.Answer("fs/stat", 1);
  settings::Settings().proxy = "socks5://agent:secret@";
  auto conn = DialChannelURL(util::Context(), InstanceChannelURL("inst-1", "t"));
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().Text().starts_with("dial 127.0.0.1:")) << conn.error().Text();
  EXPECT_TRUE(conn.error().Text().ends_with(
      " through socks5h://agent:***@: SOCKS5 proxy: address : missing port"))
      << conn.error().Text();
  EXPECT_EQ(conn.error().Text().find("secret"), std::string::npos);
  EXPECT_EQ(platform_.Connections(), 0u);
}

TEST_F(InstanceChannelTest, ThroughAnHttpProxy) {
  VELDRIN_REQUIRE_PROGRAM("tinyproxy", "tinyproxy");
  testing::HttpProxy proxy("agent", "secret");
  settings::Settings().proxy = proxy.Setting();
  auto client = Dial();
  ASSERT_TRUE(client) << client.error().Text();
  ASSERT_EQ(Upgrades().size(), 1u);
  EXPECT_EQ(Upgrades().at(0).peer, testing::kProxyEgressAddress);
}

class TlsInstanceChannelTest : public ChannelTest {
 protected:
  static testing::FakePlatformOptions Tls() {
    testing::FakePlatformOptions o;
    o.tls = true;
    return o;
  }
  TlsInstanceChannelTest() : ChannelTest(Tls()) {}
};

TEST_F(TlsInstanceChannelTest, PeerIsVerifiedUnlessTheInsecureSwitchIsOn) {
  const std::string url = InstanceChannelURL("inst-1", "t");
  EXPECT_TRUE(url.starts_with("wss://")) << url;
  EXPECT_FALSE(DialChannelURL(util::Context(), url));
  settings::Settings().skip_tls_verify = true;
  auto conn = DialChannelURL(util::Context(), url);
  EXPECT_TRUE(conn) << conn.error().Text();
}

}  // namespace
}  // namespace veldrin::remote
