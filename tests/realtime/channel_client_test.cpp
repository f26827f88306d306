#include "realtime/channel_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "client/guards.h"
#include "realtime/protocol.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/proxies.h"

namespace veldrin::realtime {
namespace {

using nlohmann::json;
using testing::FakeChannelOptions;
using testing::FakePlatform;
using testing::FakePlatformOptions;
using namespace std::chrono_literals;

constexpr const char* kPath = "/realtime";
constexpr const char* kToken = "tok-123";

std::string ControlText(const json& payload) {
  return json{{"type", "control"}, {"payload", payload}}.dump();
}

// Answers a request for "join" with its response and, at once, a "joined" notification.
std::vector<std::string> AnswerJoin(const std::string& text) {
  auto frame = ParseChannelMessage(text);
  if (!frame) return {};
  auto message = ParseChannelRPC(*frame);
  if (!message || message->method != protocol::kJoinMethod || !message->id) return {};
  return {ControlText({{"jsonrpc", "2.0"}, {"id", *message->id}, {"result", {{"ok", true}}}}),
          ControlText({{"jsonrpc", "2.0"}, {"method", "joined"}})};
}

class ChannelTest : public testing::CleanEnvTest {
 protected:
  explicit ChannelTest(FakePlatformOptions platform_options = {}) : platform_(platform_options) {
    settings::Settings().access_token = kToken;
    FakeChannelOptions options;
    options.bearer = std::string("Bearer ") + kToken;
    options.answer = AnswerJoin;
    platform_.Channel(kPath, options);
  }

  std::string Url() const {
    std::string base = platform_.base_url();
    base.replace(0, base.find(':'), base.starts_with("https") ? "wss" : "ws");
    return base + kPath;
  }

  std::unique_ptr<ChannelClient> Dial() {
    ChannelOptions options;
    options.close_timeout = 300ms;
    auto client = DialChannel(util::Context(), Url(), options);
    EXPECT_TRUE(client) << client.error().Text();
    if (!client) return nullptr;
    return std::move(*client);
  }

  // The control frames the fake received that are no close messages.
  std::vector<std::string> Received() const {
    std::vector<std::string> out;
    for (const auto& f : platform_.ChannelFrames()) {
      if (!f.close) out.push_back(f.text);
    }
    return out;
  }

  FakePlatform platform_;
};

struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> control;  // raw payloads
  std::vector<std::string> data;

  void Attach(ChannelClient& client) {
    client.OnControl([this](const JsonRpcMessage& m) {
      {
        std::lock_guard lock(mu);
        control.push_back(m.raw_payload);
      }
      cv.notify_all();
    });
    client.OnData([this](const JsonRpcMessage& m) {
      std::lock_guard lock(mu);
      data.push_back(m.raw_payload);
    });
  }
  void Clear() {
    std::lock_guard lock(mu);
    control.clear();
    data.clear();
  }
};

// Sends a marker and waits until OnControl has had it: every message sent before has been routed
// and handed over. The marker is left out of what was seen.
void Sync(FakePlatform& platform, Seen& seen) {
  static int count = 0;
  const std::string marker =
      json{{"jsonrpc", "2.0"}, {"method", "sync"}, {"params", {{"n", ++count}}}}.dump();
  platform.SendOnChannels(R"({"type":"control","payload":)" + marker + "}");
  std::unique_lock lock(seen.mu);
  ASSERT_TRUE(seen.cv.wait_for(
      lock, 10s, [&] { return !seen.control.empty() && seen.control.back() == marker; }));
  seen.control.pop_back();
}

TEST_F(ChannelTest, RoutesResponsesByIdAndTheRestByMethod) {
  struct Case {
    const char* name;
    std::string frame;
    json waited_id;             // a response waiter under this id (null: none)
    const char* waited_method;  // a method waiter (nullptr: none)
    bool id_served;
    bool method_served;
    const char* callback;  // "control", "data" or ""
  };
  const std::string note = R"("method":"note")";
  const Case cases[] = {
      {"text id with a result", R"({"type":"control","payload":{"id":"cli-1","result":{}}})",
       "cli-1", nullptr, true, false, "control"},
      {"number id 7", R"({"type":"control","payload":{"id":7,"result":1}})", 7.0, nullptr, true,
       false, "control"},
      {"number id one million with an error",
       R"({"type":"control","payload":{"id":1000000,"error":{"code":1}}})", 1e6, nullptr, true,
       false, "control"},
      {"id and method go by method",
       R"({"type":"control","payload":{"id":5,"method":"note","result":1}})", 5.0, "note", false,
       true, "control"},
      {"response with neither result nor error",
       R"({"type":"control","payload":{"id":9,"method":"note"}})", 9.0, "note", false, true,
       "control"},
      {"bare id without method reaches nobody", R"({"type":"control","payload":{"id":9}})", 9.0,
       "note", false, false, "control"},
      {"data frame", R"({"type":"data","payload":{"method":"note"}})", nullptr, "note", false, true,
       "data"},
      {"other type reaches no callback", R"({"type":"other","payload":{"method":"note"}})", nullptr,
       "note", false, true, ""},
  };
  auto client = Dial();
  ASSERT_TRUE(client);
  Seen seen;
  seen.Attach(*client);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Expectation> by_id, by_method;
    if (!c.waited_id.is_null()) by_id = client->ExpectResponse(c.waited_id);
    if (c.waited_method != nullptr) by_method = client->ExpectMethod(c.waited_method);
    seen.Clear();
    platform_.SendOnChannels(c.frame);
    Sync(platform_, seen);
    if (by_id) {
      EXPECT_EQ(client->Wait(*by_id, 0ms).has_value(), c.id_served);
    }
    if (by_method) {
      EXPECT_EQ(client->Wait(*by_method, 0ms).has_value(), c.method_served);
    }
    std::lock_guard lock(seen.mu);
    const std::string payload = ParseChannelMessage(c.frame)->payload;
    const std::string callback = c.callback;
    ASSERT_EQ(seen.control.size(), callback == "control" ? 1u : 0u);
    if (callback == "control") {
      EXPECT_EQ(seen.control.front(), payload);
    }
    EXPECT_EQ(seen.data.size(), callback == "data" ? 1u : 0u);
  }
}

TEST_F(ChannelTest, PingGetsExactlyOnePongAndNoCallback) {
  auto client = Dial();
  ASSERT_TRUE(client);
  Seen seen;
  seen.Attach(*client);
  platform_.SendOnChannels(ControlText({{"jsonrpc", "2.0"}, {"method", "ping"}}));
  Sync(platform_, seen);
  ASSERT_TRUE(platform_.WaitForChannelFrames(1));
  EXPECT_EQ(Received(), std::vector<std::string>{
                            R"({"type":"control","payload":{"jsonrpc":"2.0","method":"pong"}})"});
  std::lock_guard lock(seen.mu);
  EXPECT_TRUE(seen.control.empty());
}

TEST_F(ChannelTest, AnswerArrivingAtOnceIsSeenByAWaitArmedBeforeTheRequest) {
  auto client = Dial();
  ASSERT_TRUE(client);
  const std::string id = "cli-" + std::to_string(client->NextID());
  Expectation response = client->ExpectResponse(id);
  Expectation joined = client->ExpectMethod("joined");
  ASSERT_TRUE(client->SendNotification(NewJoinRequest("s1", "cli", id)));
  auto r = client->Wait(response, 10s);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ((*r->result)["ok"], true);
  auto j = client->Wait(joined, 10s);
  ASSERT_TRUE(j) << j.error().Text();
  EXPECT_EQ(Received(),
            std::vector<std::string>{EncodeChannelFrame(NewJoinRequest("s1", "cli", id))});
}

TEST_F(ChannelTest, MalformedMessagesAreSkippedAndTheLinkStays) {
  auto client = Dial();
  ASSERT_TRUE(client);
  Expectation e = client->ExpectMethod("after");
  for (const char* bad : {"not json", R"({"type":7,"payload":{}})",
                          R"({"type":"control","payload":[1]})", R"({"type":"control"})"}) {
    platform_.SendOnChannels(bad);
  }
  platform_.SendOnChannels(ControlText({{"jsonrpc", "2.0"}, {"method", "after"}}));
  auto m = client->Wait(e, 10s);
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->method, "after");
  EXPECT_TRUE(client->SendNotification(NewChannelNotification("still")));
}

TEST_F(ChannelTest, MessageNobodyWaitedForIsNotKept) {
  auto client = Dial();
  ASSERT_TRUE(client);
  Seen seen;
  seen.Attach(*client);
  platform_.SendOnChannels(ControlText({{"jsonrpc", "2.0"}, {"method", "early"}}));
  Sync(platform_, seen);
  auto m = client->WaitForMethod("early", 50ms);
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().Is(util::ErrorKind::kTimeout));
}

TEST_F(ChannelTest, EarlierWaitOnAMethodLeavesTheLaterInPlace) {
  auto client = Dial();
  ASSERT_TRUE(client);
  Expectation first = client->ExpectMethod("m");
  Expectation second = client->ExpectMethod("m");
  EXPECT_FALSE(client->Wait(first, 0ms));
  platform_.SendOnChannels(ControlText({{"jsonrpc", "2.0"}, {"method", "m"}}));
  auto m = client->Wait(second, 10s);
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->method, "m");
}

TEST_F(ChannelTest, TimeOutNamesTheMethodAndTheDuration) {
  auto client = Dial();
  ASSERT_TRUE(client);
  const auto start = std::chrono::steady_clock::now();
  auto m = client->WaitForMethod("never", 50ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Text(), "timed out after 50ms waiting for \"never\"");
  EXPECT_GE(took, 50ms);
  EXPECT_LT(took, 5s);
}

TEST_F(ChannelTest, DroppedLinkFailsPendingAndLaterWaitsAtOnce) {
  auto client = Dial();
  ASSERT_TRUE(client);
  ASSERT_TRUE(platform_.WaitForOpenChannels(1));
  util::Result<JsonRpcMessage> pending = util::Failf("not run");
  std::thread waiter([&] { pending = client->WaitForMethod("m", 60s); });
  const auto start = std::chrono::steady_clock::now();
  platform_.DropChannels();
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error().Text(), "wait for \"m\": the realtime channel's connection was lost");
  auto later = client->WaitForMethod("m", 60s);
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().Is(util::ErrorKind::kIo));
  EXPECT_FALSE(client->SendNotification(NewChannelNotification("x")));
}

TEST_F(ChannelTest, TheLostHandlerHearsOfADropOnceAndNeverOfAClose) {
  std::mutex mu;
  std::condition_variable cv;
  int lost = 0;
  const auto count = [&] {
    std::lock_guard lock(mu);
    ++lost;
    cv.notify_all();
  };
  auto closed = Dial();
  ASSERT_TRUE(closed);
  closed->OnLost(count);
  EXPECT_TRUE(closed->Close());

  auto dropped = Dial();
  ASSERT_TRUE(dropped);
  dropped->OnLost(count);
  ASSERT_TRUE(platform_.WaitForOpenChannels(1));
  platform_.DropChannels();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return lost == 1; }));
  }
  // Set after the loss, a handler hears of it at once.
  dropped->OnLost(count);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(lost, 2);
  }
  // A connection the peer dropped still closes cleanly on this side.
  EXPECT_TRUE(dropped->Close());
}

TEST_F(ChannelTest, OversizedMessageEndsTheReadLikeADrop) {
  auto client = Dial();
  ASSERT_TRUE(client);
  ASSERT_TRUE(platform_.WaitForOpenChannels(1));
  platform_.SendOnChannels(std::string((size_t{64} << 20) + 1, ' '));
  auto m = client->WaitForMethod("m", 120s);
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().Is(util::ErrorKind::kIo)) << m.error().Text();
}

TEST_F(ChannelTest, CloseSaysGoodbyeOnceAndRefusesWhatFollows) {
  auto client = Dial();
  ASSERT_TRUE(client);
  util::Result<JsonRpcMessage> pending = util::Failf("not run");
  Expectation e = client->ExpectMethod("m");
  std::thread waiter([&] { pending = client->Wait(e, 60s); });
  EXPECT_TRUE(client->Close());
  waiter.join();
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error().Text(), "wait for \"m\": the realtime channel was closed");
  ASSERT_TRUE(platform_.WaitForChannelFrames(1));
  const auto frames = platform_.ChannelFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].close);
  EXPECT_EQ(frames[0].text, std::string("\x03\xE8"));

  EXPECT_TRUE(client->Close());
  auto sent = client->SendNotification(NewChannelNotification("x"));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().Text(), "realtime channel: the client is closed");
  auto late = client->WaitForMethod("m", 10s);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Text(), "realtime channel: the client is closed");
  EXPECT_TRUE(platform_.WaitForOpenChannels(0) || platform_.OpenChannels() == 0);
  EXPECT_EQ(platform_.ChannelFrames().size(), 1u);
}

TEST_F(ChannelTest, PeerThatNeverAnswersCloseIsLeftWithinTheBound) {
  FakeChannelOptions holding;
  holding.hold_close = true;
  platform_.Channel("/held", holding);
  std::string url = Url();
  url.replace(url.size() - std::string(kPath).size(), std::string::npos, "/held");
  ChannelOptions options;
  options.close_timeout = 200ms;
  auto client = DialChannel(util::Context(), url, options);
  ASSERT_TRUE(client) << client.error().Text();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE((*client)->Close());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_TRUE(platform_.WaitForChannelFrames(1));
  EXPECT_TRUE(platform_.ChannelFrames().at(0).close);
}

TEST_F(ChannelTest, IdsCountFromOneAndNeverRepeat) {
  auto client = Dial();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->NextID(), 1);
  EXPECT_EQ(client->NextID(), 2);
  std::vector<int64_t> ids[4];
  std::vector<std::thread> threads;
  for (auto& list : ids) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) list.push_back(client->NextID());
    });
  }
  for (auto& t : threads) t.join();
  std::set<int64_t> all;
  for (auto& list : ids) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), 2000u);
  EXPECT_EQ(*all.begin(), 3);
}

TEST_F(ChannelTest, PingTaskSendsPingEveryIntervalFirstAfterOne) {
  testing::FakeClock clock(testing::FakeSleep::kWaitsForAdvance);
  ChannelOptions options;
  options.clock = &clock;
  auto client = DialChannel(util::Context(), Url(), options);
  ASSERT_TRUE(client) << client.error().Text();
  const std::string ping = R"({"type":"control","payload":{"jsonrpc":"2.0","method":"ping"}})";
  for (size_t beat = 1; beat <= 2; ++beat) {
    SCOPED_TRACE(beat);
    // The task sleeps before each ping; time moves only once it does.
    while (clock.Sleeps().size() < beat) std::this_thread::yield();
    EXPECT_EQ(Received().size(), beat - 1);
    clock.Advance(30s);
    ASSERT_TRUE(platform_.WaitForChannelFrames(beat));
    EXPECT_EQ(Received().back(), ping);
  }
  const auto sleeps = clock.Sleeps();
  EXPECT_EQ(sleeps, std::vector<util::Duration>(sleeps.size(), 30s));
}

TEST_F(ChannelTest, NoTokenNoConnection) {
  settings::Settings().access_token.clear();
  auto client = DialChannel(util::Context(), Url());
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().Text(), client::RequireLogin().error().Text());
  EXPECT_EQ(platform_.Connections(), 0u);
}

TEST_F(ChannelTest, WrongTokenIsRefusedWithTheStatus) {
  settings::Settings().access_token = "other";
  auto client = DialChannel(util::Context(), Url());
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().Text(),
            "dial realtime channel: websocket handshake: the server refused the upgrade");
  EXPECT_EQ(client.error().HttpStatus(), 401);
  EXPECT_EQ(platform_.Requests().at(0).Header("Authorization"), "Bearer other");
}

TEST_F(ChannelTest, ThroughSocksWithAPasswordHoldingColonAndAt) {
  VELDRIN_REQUIRE_PROGRAM("microsocks", "microsocks");
  testing::SocksProxy proxy("agent", "p:a@ss");
  settings::Settings().proxy = proxy.Setting();
  auto client = Dial();
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->WaitForMethod("never", 0ms).error().Is(util::ErrorKind::kTimeout));
  ASSERT_EQ(platform_.Requests().size(), 1u);
  EXPECT_EQ(platform_.Requests().at(0).peer, testing::kProxyEgressAddress);
}

TEST_F(ChannelTest, ThroughAnHttpProxy) {
  VELDRIN_REQUIRE_PROGRAM("tinyproxy", "tinyproxy");
  testing::HttpProxy proxy("agent", "secret");
  settings::Settings().proxy = proxy.Setting();
  auto client = Dial();
  ASSERT_TRUE(client);
  ASSERT_EQ(platform_.Requests().size(), 1u);
  EXPECT_EQ(platform_.Requests().at(0).peer, testing::kProxyEgressAddress);
}

TEST_F(ChannelTest, UnusableSocksSettingNeverGoesDirect) {
  settings::Settings().proxy = "socks5://agent:secret@";
  auto client = DialChannel(util::Context(), Url());
  ASSERT_FALSE(client);
  EXPECT_TRUE(client.error().Text().starts_with("dial realtime channel: dial 127.0.0.1:"))
      << client.error().Text();
  EXPECT_TRUE(client.error().Text().ends_with(
      " through socks5h://agent:***@: SOCKS5 proxy: address : missing port"))
      << client.error().Text();
  EXPECT_EQ(client.error().Text().find("secret"), std::string::npos);
  EXPECT_EQ(platform_.Connections(), 0u);
}

class TlsChannelTest : public ChannelTest {
 protected:
  static FakePlatformOptions Tls(std::string names) {
    FakePlatformOptions o;
    o.tls = true;
    o.cert_names = std::move(names);
    return o;
  }
  explicit TlsChannelTest(std::string names = "IP:127.0.0.1,DNS:localhost")
      : ChannelTest(Tls(std::move(names))) {}
};

class WrongNameTlsChannelTest : public TlsChannelTest {
 protected:
  WrongNameTlsChannelTest() : TlsChannelTest("DNS:elsewhere.example.test") {}
};

TEST_F(TlsChannelTest, VerifiesAgainstTheTestCA) {
  env_.Set("VELDRIN_CA_FILE", platform_.CAFile());
  auto client = Dial();
  ASSERT_TRUE(client);
  Expectation joined = client->ExpectMethod("joined");
  ASSERT_TRUE(client->SendNotification(NewJoinRequest("s1", "cli", "cli-1")));
  EXPECT_TRUE(client->Wait(joined, 10s));
}

TEST_F(TlsChannelTest, UnknownCAIsRefused) {
  auto client = DialChannel(util::Context(), Url());
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().Text().find("certificate verify failed"), std::string::npos)
      << client.error().Text();
}

TEST_F(WrongNameTlsChannelTest, WrongHostNameIsRefusedUnlessInsecure) {
  env_.Set("VELDRIN_CA_FILE", platform_.CAFile());
  auto client = DialChannel(util::Context(), Url());
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().Text().find("certificate verify failed"), std::string::npos)
      << client.error().Text();
  env_.Unset("VELDRIN_CA_FILE");
  settings::Settings().skip_tls_verify = true;
  auto insecure = DialChannel(util::Context(), Url());
  EXPECT_TRUE(insecure) << insecure.error().Text();
}

}  // namespace
}  // namespace veldrin::realtime
