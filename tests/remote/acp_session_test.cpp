#include "remote/acp_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "net/websocket.h"
#include "remote/acp_names.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/fake_instance_channel.h"
#include "support/fake_interrupts.h"
#include "support/fake_platform.h"

namespace veldrin::remote {
namespace {

using nlohmann::json;
using testing::FakeChannelOptions;
using testing::FakeClock;
using testing::FakeInstanceChannel;
using testing::FakeInterrupts;
using testing::FakePlatform;
using testing::FakeSleep;

constexpr const char* kAgentPath = "/agent";

std::string Update(const json& update) {
  return FakeInstanceChannel::Notification(acp::kUpdateMethod,
                                           {{"sessionId", "s-1"}, {"update", update}});
}

std::string Chunk(const std::string& text, bool history = false) {
  json update = {{"sessionUpdate", acp::kMessageKind}, {"content", {{"text", text}}}};
  if (history) update["isHistory"] = true;
  return Update(update);
}

// The agent's side of the channel: per method, the texts sent back for a message of it; a
// method without a script is not answered. Scripts are set before the dial.
using Script = std::function<std::vector<std::string>(const json& message)>;

class AgentSessionTest : public testing::CleanEnvTest {
 protected:
  std::unique_ptr<AgentConnection> Dial() {
    FakeChannelOptions options;
    options.answer = [this](const std::string& text) -> std::vector<std::string> {
      const json message = json::parse(text, nullptr, false);
      if (!message.is_object()) return {};
      const auto it = scripts_.find(message.value("method", ""));
      if (it == scripts_.end()) return {};
      return it->second(message);
    };
    platform_.Channel(kAgentPath, options);
    auto ws = net::WebSocket::Dial(
        util::Context(), "ws://127.0.0.1:" + std::to_string(platform_.Port()) + kAgentPath, {});
    EXPECT_TRUE(ws) << ws.error().Text();
    return std::make_unique<AgentConnection>(std::move(*ws), clock_);
  }

  // Answers every request of `method` with `result`, after the texts of `before`.
  void Answer(const std::string& method, const json& result, std::vector<std::string> before = {}) {
    scripts_[method] = [result, before](const json& message) {
      std::vector<std::string> texts = before;
      texts.push_back(FakeInstanceChannel::Result(message["id"], result));
      return texts;
    };
  }

  // The messages the agent received, parsed.
  std::vector<json> Received() const {
    std::vector<json> messages;
    for (const auto& frame : platform_.ChannelFrames()) {
      if (!frame.close) messages.push_back(json::parse(frame.text));
    }
    return messages;
  }

  FakePlatform platform_;
  FakeClock clock_{FakeSleep::kWaitsForAdvance};
  FakeInterrupts interrupts_;
  std::map<std::string, Script> scripts_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(AgentSessionTest, NumbersTheRequestsFromOneAndSendsTheirParameters) {
  Answer(acp::kInitializeMethod, {{"protocolVersion", 1}});
  Answer(acp::kNewSessionMethod, {{"sessionId", "s-9"}});
  Answer(acp::kLoadSessionMethod, nullptr);
  auto conn = Dial();
  ASSERT_TRUE(AgentInitialize(*conn));
  auto session = AgentNewSession(*conn);
  ASSERT_TRUE(session) << session.error().Text();
  EXPECT_EQ(*session, "s-9");
  ASSERT_TRUE(AgentLoadSession(*conn, "s-9", false, out_, err_));

  const auto received = Received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].dump(), R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{}})");
  EXPECT_EQ(received[1].dump(),
            R"({"id":2,"jsonrpc":"2.0","method":"session/new","params":{"cwd":"~"}})");
  EXPECT_EQ(received[2].dump(), R"({"id":3,"jsonrpc":"2.0","method":"session/load",)"
                                R"("params":{"cwd":"~","sessionId":"s-9"}})");
}

TEST_F(AgentSessionTest, WaitsPastOtherMessagesForItsOwnResponse) {
  scripts_[acp::kInitializeMethod] = [](const json& message) {
    const int64_t id = message["id"];
    return std::vector<std::string>{"not json", FakeInstanceChannel::Result(id + 7, "other"),
                                    Chunk("ignored"), FakeInstanceChannel::Result(id, nullptr)};
  };
  auto conn = Dial();
  EXPECT_TRUE(AgentInitialize(*conn));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(AgentSessionTest, FailsOnAnErrorResponseOrAResultThatDoesNotDecode) {
  scripts_[acp::kInitializeMethod] = [](const json& message) {
    return std::vector<std::string>{
        FakeInstanceChannel::Error(message["id"], -32601, "no such method")};
  };
  Answer(acp::kNewSessionMethod, {{"sessionId", 42}});
  Answer(acp::kListSessionsMethod, {{"sessions", "none"}});
  auto conn = Dial();
  auto init = AgentInitialize(*conn);
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().Text(), "initialize: agent error -32601: no such method");
  auto created = AgentNewSession(*conn);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().Text(), "new session: new session result: not a session");
  auto listed = AgentListSessions(*conn);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().Text(), "list sessions: session list result: sessions is no list");
}

TEST_F(AgentSessionTest, ListingGivesUpWhenItsHundredthMessageIsNotTheResponse) {
  const struct {
    int notifications;
    bool listed;
  } cases[] = {{99, true}, {100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notifications);
    std::vector<std::string> before(c.notifications, Chunk("x"));
    Answer(acp::kListSessionsMethod, {{"sessions", {{{"sessionId", "a"}}, {{"sessionId", "b"}}}}},
           before);
    auto conn = Dial();
    auto listed = AgentListSessions(*conn);
    if (c.listed) {
      ASSERT_TRUE(listed) << listed.error().Text();
      ASSERT_EQ(listed->size(), 2u);
      EXPECT_EQ(listed->front().session_id, "a");
    } else {
      ASSERT_FALSE(listed);
      EXPECT_EQ(listed.error().Text(), "list sessions: no response within 100 messages");
    }
  }
}

TEST_F(AgentSessionTest, LoadingShowsTheHistoryOnlyWhenAsked) {
  const std::string tool = Update(
      {{"sessionUpdate", acp::kToolCallKind}, {"tool", {{"name", "grep"}}}, {"isHistory", true}});
  Answer(acp::kLoadSessionMethod, nullptr, {Chunk("earlier ", true), tool, Chunk("answer", true)});
  for (const bool show : {false, true}) {
    SCOPED_TRACE(show);
    std::ostringstream out;
    std::ostringstream err;
    auto conn = Dial();
    ASSERT_TRUE(AgentLoadSession(*conn, "s-1", show, out, err));
    EXPECT_EQ(out.str(), show ? "earlier answer" : "");
    EXPECT_EQ(err.str(), show ? "[tool] grep (running)\n" : "");
  }
}

TEST_F(AgentSessionTest, ARequestFailsThirtySecondsAfterItWasSentWithoutAResponse) {
  auto conn = Dial();
  std::thread advance([this] {
    while (clock_.Sleeps().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    clock_.Advance(acp::kResponseWait);
  });
  auto init = AgentInitialize(*conn);
  advance.join();
  ASSERT_FALSE(init);
  EXPECT_TRUE(init.error().Is(util::ErrorKind::kTimeout));
  EXPECT_EQ(init.error().Text(), "wait for initialize: agent channel read: deadline passed");
}

TEST_F(AgentSessionTest, EachNotificationWhileLoadingMovesTheDeadlineOn) {
  auto conn = Dial();
  util::Status loaded;
  std::thread load([&] { loaded = AgentLoadSession(*conn, "s-1", false, out_, err_); });
  ASSERT_TRUE(platform_.WaitForChannelFrames(1));
  // The deadline's watch sleeps once per deadline it is given.
  const auto sleeps_reach = [this](size_t count) {
    while (clock_.Sleeps().size() < count)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  sleeps_reach(1);
  clock_.Advance(std::chrono::seconds(20));
  platform_.SendOnChannels(Chunk("history", true));
  sleeps_reach(2);
  // 40 seconds after the request, 20 after the notification: still waiting.
  clock_.Advance(std::chrono::seconds(20));
  platform_.SendOnChannels(FakeInstanceChannel::Result(1, nullptr));
  load.join();
  EXPECT_TRUE(loaded) << loaded.error().Text();
  EXPECT_EQ(out_.str(), "");
}

TEST_F(AgentSessionTest, APromptStreamsItsUpdatesUntilItsResponse) {
  settings::Settings().debug = true;
  scripts_[acp::kPromptMethod] = [](const json& message) {
    return std::vector<std::string>{
        Chunk("Hel"), Chunk("old", true),
        Update({{"sessionUpdate", acp::kToolCallKind},
                {"tool", {{"name", "edit"}, {"status", "pending"}}}}),
        Chunk("lo"), FakeInstanceChannel::Result(message["id"], {{"stopReason", "end_turn"}})};
  };
  auto conn = Dial();
  ::testing::internal::CaptureStderr();
  auto prompted =
      AgentPrompt(util::Context(), *conn, "s-1", "fix it",
                  {{"stored/a.txt", "a.txt", "text/plain"}}, {&out_, &err_, &interrupts_});
  const std::string debug = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(prompted) << prompted.error().Text();
  EXPECT_EQ(out_.str(), "Hello");
  EXPECT_EQ(err_.str(), "[tool] edit (pending)\n");
  EXPECT_NE(debug.find("acp: prompt ended: end_turn"), std::string::npos) << debug;

  const auto received = Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["method"], acp::kPromptMethod);
  EXPECT_EQ(received[0]["params"].dump(),
            R"({"prompt":[{"mimeType":"text/plain","name":"a.txt","ossId":"stored/a.txt",)"
            R"("type":"resource_link","uri":"storage://a.txt"},{"text":"fix it","type":"text"}],)"
            R"("sessionId":"s-1"})");
}

TEST_F(AgentSessionTest, APromptEndsOnItsErrorOrAResultThatDoesNotDecode) {
  const struct {
    const char* name;
    std::function<std::string(const json& id)> reply;
    std::string error;
  } cases[] = {
      {"an error", [](const json& id) { return FakeInstanceChannel::Error(id, 7, "busy"); },
       "prompt: agent error 7: busy"},
      {"a result that is no object",
       [](const json& id) { return FakeInstanceChannel::Result(id, "done"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripts_[acp::kPromptMethod] = [&c](const json& message) {
      return std::vector<std::string>{c.reply(message["id"])};
    };
    auto conn = Dial();
    auto prompted =
        AgentPrompt(util::Context(), *conn, "s-1", "hi", {}, {&out_, &err_, &interrupts_});
    if (c.error.empty()) {
      EXPECT_TRUE(prompted) << prompted.error().Text();
    } else {
      ASSERT_FALSE(prompted);
      EXPECT_FALSE(IsPromptInterrupted(prompted.error()));
      EXPECT_EQ(prompted.error().Text(), c.error);
    }
  }
}

TEST_F(AgentSessionTest, APromptWithoutTextOrFilesSendsNothing) {
  auto conn = Dial();
  auto prompted = AgentPrompt(util::Context(), *conn, "s-1", "", {}, {&out_, &err_, &interrupts_});
  ASSERT_FALSE(prompted);
  EXPECT_EQ(prompted.error().Text(), "nothing to send: give a prompt text or a file");
  EXPECT_TRUE(Received().empty());
}

TEST_F(AgentSessionTest, AnInterruptCancelsOnceAndEndsThePromptThoughTheAgentNeverAnswers) {
  scripts_[acp::kPromptMethod] = [](const json&) { return std::vector<std::string>{Chunk("wor")}; };
  auto conn = Dial();
  std::thread user([this] {
    while (interrupts_.Subscribers() == 0 || !platform_.WaitForChannelFrames(1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    interrupts_.Fire();
    interrupts_.Fire();
  });
  const auto started = std::chrono::steady_clock::now();
  auto prompted =
      AgentPrompt(util::Context(), *conn, "s-1", "go", {}, {&out_, &err_, &interrupts_});
  user.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  ASSERT_FALSE(prompted);
  EXPECT_TRUE(IsPromptInterrupted(prompted.error()));
  EXPECT_EQ(interrupts_.Subscribers(), 0u);
  EXPECT_EQ(err_.str(), "Interrupted: asked the agent to stop.\n");

  ASSERT_TRUE(platform_.WaitForChannelFrames(2));
  const auto received = Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].dump(),
            R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s-1"}})");
}

TEST_F(AgentSessionTest, TheKeepAlivePingsEveryThirtySecondsUntilStopped) {
  Answer(acp::kInitializeMethod, nullptr);
  auto conn = Dial();
  conn->StartKeepAlive(acp::kKeepAliveInterval);
  while (clock_.Sleeps().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(clock_.Sleeps().front(), acp::kKeepAliveInterval);
  EXPECT_EQ(platform_.ChannelPings(), 0u);
  clock_.Advance(acp::kKeepAliveInterval);
  while (clock_.Sleeps().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (platform_.ChannelPings() < 1 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(platform_.ChannelPings(), 1u);
  conn->Stop();
  conn->Stop();
  // A ping is a control message: the agent's script sees no text for it, and the connection
  // still carries requests.
  EXPECT_TRUE(AgentInitialize(*conn));
  EXPECT_EQ(Received().size(), 1u);
}

}  // namespace
}  // namespace veldrin::remote
