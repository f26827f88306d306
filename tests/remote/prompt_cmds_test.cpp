#include "remote/prompt_cmds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "channel_fixture.h"
#include "remote/acp_names.h"
#include "support/fake_clock.h"
#include "support/fake_computer.h"
#include "support/fake_interrupts.h"
#include "support/fake_storage.h"

namespace veldrin::remote {
namespace {

using nlohmann::json;
using testing::FakeInstanceChannel;
using Texts = std::vector<std::string>;

std::string Chunk(const std::string& text, bool history = false) {
  json update = {{"sessionUpdate", acp::kMessageKind}, {"content", {{"text", text}}}};
  if (history) update["isHistory"] = true;
  return FakeInstanceChannel::Notification(acp::kUpdateMethod,
                                           {{"sessionId", "s"}, {"update", update}});
}

// An agent that answers every request of a run, streaming "Hi" for a prompt.
class PromptCmdTest : public ChannelTest {
 protected:
  PromptCmdTest() {
    computer_.AddInstance("inst-1", "RUNNING");
    channel_.Answer(acp::kInitializeMethod, {{"protocolVersion", 1}});
    channel_.Answer(acp::kNewSessionMethod, {{"sessionId", "new-1"}});
    channel_.Answer(acp::kLoadSessionMethod, nullptr);
    channel_.Answer(acp::kListSessionsMethod, {{"sessions", json::array()}});
    channel_.Handle(acp::kPromptMethod, [](const json& m) {
      return Texts{Chunk("Hi"), FakeInstanceChannel::Result(m["id"], {{"stopReason", "end_turn"}})};
    });
  }

  PromptIo Io() {
    PromptIo io;
    io.out = &out_;
    io.err = &err_;
    io.clock = &clock_;
    io.interrupts = &interrupts_;
    return io;
  }

  PromptOptions Options(const std::string& prompt = "hello") {
    PromptOptions options;
    options.instance_id = "inst-1";
    options.prompt = prompt;
    return options;
  }

  std::string LocalFile(const std::string& name, const std::string& body) {
    const std::string path = home_.Join(name);
    std::ofstream(path) << body;
    return path;
  }

  // The methods the agent received, in order.
  Texts Methods() const {
    Texts methods;
    for (const json& m : channel_.Messages()) methods.push_back(m.value("method", ""));
    return methods;
  }
  // The params of the last message of `method`.
  json ParamsOf(const std::string& method) const {
    json params;
    for (const json& m : channel_.Messages()) {
      if (m.value("method", "") == method) params = m["params"];
    }
    return params;
  }

  bool ErrHas(const std::string& line) const { return err_.str().find(line) != std::string::npos; }

  testing::FakeComputer computer_{platform_};
  testing::FakeStorage storage_{platform_};
  // The agent connection's deadlines and keep-alive wait on it; the tests never move it.
  testing::FakeClock clock_{testing::FakeSleep::kWaitsForAdvance};
  testing::FakeInterrupts interrupts_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(PromptCmdTest, APromptGoesToANewSessionWithTheFilesAttached) {
  PromptOptions options = Options("fix the bug");
  options.files = {LocalFile("notes.txt", "remember")};
  auto status = RunComputerPrompt(util::Context(), Io(), options);
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(out_.str(), "Hi");
  EXPECT_EQ(Methods(), (Texts{acp::kInitializeMethod, acp::kNewSessionMethod, acp::kPromptMethod}));
  EXPECT_EQ(channel_.Joins(), Texts{"acp"});
  const json prompt = ParamsOf(acp::kPromptMethod);
  EXPECT_EQ(prompt["sessionId"], "new-1");
  ASSERT_EQ(prompt["prompt"].size(), 2u);
  EXPECT_EQ(prompt["prompt"][0]["name"], "notes.txt");
  EXPECT_EQ(prompt["prompt"][0]["ossId"],
            std::string(testing::kFakeStoredPrefix) + storage_.Uploads().at(0).path);
  EXPECT_EQ(prompt["prompt"][1]["text"], "fix the bug");
  EXPECT_TRUE(ErrHas("Connecting to the agent on inst-1...\n"));
  EXPECT_TRUE(ErrHas("Started agent session new-1\n"));
  EXPECT_TRUE(ErrHas("\nAgent session new-1 done; continue it with --session.\n"));
}

TEST_F(PromptCmdTest, AnEmptyPromptWithoutFilesFailsOnlyOnceTheSessionStands) {
  auto status = RunComputerPrompt(util::Context(), Io(), Options(""));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "nothing to send: give a prompt text or a file");
  EXPECT_EQ(Methods(), (Texts{acp::kInitializeMethod, acp::kNewSessionMethod}));
}

TEST_F(PromptCmdTest, TheInstanceMustRunOrHaveAStateThatCannotBeRead) {
  // The unknown instance comes first: each later case serves the instance with its own state.
  const struct {
    const char* state;  // null: the instance is unknown to the platform
    std::string error;  // empty: the prompt goes through
  } cases[] = {
      {nullptr, ""},
      {"running", ""},
      {"Active", ""},
      {"STOPPED",
       "instance inst-2 is STOPPED: resume it first with `veldrin computer resume inst-2`"},
      {"suspended",
       "instance inst-2 is suspended: resume it first with `veldrin computer resume inst-2`"},
      {"CREATING", "instance inst-2 is CREATING, not running"},
  };
  channel_.AddInstance("inst-2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state == nullptr ? "unknown" : c.state);
    testing::FakeComputer computer(platform_);
    if (c.state != nullptr) computer.AddInstance("inst-2", c.state);
    const size_t joins = channel_.Joins().size();
    PromptOptions options = Options();
    options.instance_id = "inst-2";
    auto status = RunComputerPrompt(util::Context(), Io(), options);
    if (c.error.empty()) {
      EXPECT_TRUE(status) << status.error().Text();
      EXPECT_EQ(channel_.Joins().size(), joins + 1);
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().Text(), c.error);
      EXPECT_EQ(channel_.Joins().size(), joins);
    }
  }
}

TEST_F(PromptCmdTest, FilesGoUpBeforeTheInstanceIsCheckedAndAFailedUploadConnectsNothing) {
  testing::FakeComputer stopped(platform_);
  stopped.AddInstance("inst-1", "STOPPED");
  PromptOptions options = Options();
  options.files = {LocalFile("a.txt", "a")};
  auto status = RunComputerPrompt(util::Context(), Io(), options);
  ASSERT_FALSE(status);
  EXPECT_EQ(storage_.Uploads().size(), 1u);

  testing::FakeComputer running(platform_);
  running.AddInstance("inst-1", "RUNNING");
  storage_.OpenReply({500, R"({"message":"full"})"});
  status = RunComputerPrompt(util::Context(), Io(), options);
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().Text().find("a.txt"), std::string::npos) << status.error().Text();
  EXPECT_TRUE(channel_.Joins().empty());
}

TEST_F(PromptCmdTest, WithoutAnInstanceTheRunningOneIsTakenAndWithNoneNothingHappens) {
  PromptOptions options = Options();
  options.instance_id.clear();
  auto status = RunComputerPrompt(util::Context(), Io(), options);
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_TRUE(ErrHas("Connecting to the agent on inst-1...\n"));

  testing::FakeComputer none(platform_);
  options.files = {LocalFile("a.txt", "a")};
  const size_t joins = channel_.Joins().size();
  status = RunComputerPrompt(util::Context(), Io(), options);
  ASSERT_FALSE(status);
  EXPECT_TRUE(storage_.Uploads().empty());
  EXPECT_EQ(channel_.Joins().size(), joins);
}

TEST_F(PromptCmdTest, ARefusedJoinIsExplainedByTheInstance) {
  channel_.JoinReply(R"({"type":"error","message":"agent offline"})");
  auto status = RunComputerPrompt(util::Context(), Io(), Options());
  ASSERT_FALSE(status);
  const std::string text = status.error().Text();
  EXPECT_EQ(text.rfind("connect to the agent: ", 0), 0u) << text;
  EXPECT_NE(text.find("agent offline"), std::string::npos) << text;
  EXPECT_TRUE(Methods().empty());
}

TEST_F(PromptCmdTest, AnInterruptedPromptEndsTheCommandWithSuccess) {
  channel_.Handle(acp::kPromptMethod, [](const json&) { return Texts{Chunk("wor")}; });
  std::thread user([this] {
    while (interrupts_.Subscribers() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    interrupts_.Fire();
  });
  auto status = RunComputerPrompt(util::Context(), Io(), Options());
  user.join();
  EXPECT_TRUE(status) << status.error().Text();
  EXPECT_TRUE(ErrHas("Interrupted: asked the agent to stop.\n"));
  EXPECT_FALSE(ErrHas("done"));
  ASSERT_TRUE(platform_.WaitForChannelFrames(5));
  EXPECT_EQ(Methods().back(), acp::kCancelMethod);
}

TEST_F(PromptCmdTest, ChatContinuesTheFirstListedSession) {
  channel_.Answer(
      acp::kListSessionsMethod,
      {{"sessions", {{{"sessionId", "c"}}, {{"sessionId", "a"}}, {{"sessionId", "b"}}}}});
  auto status = RunComputerChat(util::Context(), Io(), Options());
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_TRUE(ErrHas("Found 3 agent sessions; continuing c\n"));
  EXPECT_EQ(Methods(), (Texts{acp::kInitializeMethod, acp::kListSessionsMethod,
                              acp::kLoadSessionMethod, acp::kPromptMethod}));
  EXPECT_EQ(ParamsOf(acp::kLoadSessionMethod)["sessionId"], "c");
  EXPECT_EQ(ParamsOf(acp::kPromptMethod)["sessionId"], "c");
  EXPECT_TRUE(ErrHas("\nAgent session c continued.\n"));
}

TEST_F(PromptCmdTest, ChatStartsANewSessionWhenTheAgentListsNone) {
  const struct {
    const char* name;
    FakeInstanceChannel::Handler list;
    std::string line;
  } cases[] = {
      {"an empty list",
       [](const json& m) {
         return Texts{FakeInstanceChannel::Result(m["id"], {{"sessions", json::array()}})};
       },
       "The agent has no sessions yet; starting a new one\n"},
      {"a list that fails",
       [](const json& m) { return Texts{FakeInstanceChannel::Error(m["id"], 5, "no store")}; },
       "Warning: could not list the agent's sessions (list sessions: agent error 5: no store); "
       "starting a new one\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    channel_.Handle(acp::kListSessionsMethod, c.list);
    err_.str("");
    const size_t before = channel_.Messages().size();
    auto status = RunComputerChat(util::Context(), Io(), Options());
    ASSERT_TRUE(status) << status.error().Text();
    EXPECT_TRUE(ErrHas(c.line)) << err_.str();
    const Texts methods = Methods();
    EXPECT_EQ(Texts(methods.begin() + before, methods.end()),
              (Texts{acp::kInitializeMethod, acp::kListSessionsMethod, acp::kNewSessionMethod,
                     acp::kPromptMethod}));
    EXPECT_EQ(ParamsOf(acp::kPromptMethod)["sessionId"], "new-1");
  }
}

TEST_F(PromptCmdTest, ChatShowsTheNamedSessionsHistoryOnlyWhenAsked) {
  channel_.Handle(acp::kLoadSessionMethod, [](const json& m) {
    return Texts{Chunk("Before. ", true), FakeInstanceChannel::Result(m["id"], nullptr)};
  });
  for (const bool replay : {false, true}) {
    SCOPED_TRACE(replay);
    out_.str("");
    PromptOptions options = Options();
    options.session_id = "old-7";
    options.show_history = replay;
    auto status = RunComputerChat(util::Context(), Io(), options);
    ASSERT_TRUE(status) << status.error().Text();
    EXPECT_EQ(out_.str(), replay ? "Before. Hi" : "Hi");
    EXPECT_TRUE(ErrHas("Loading agent session old-7...\n"));
    EXPECT_EQ(ParamsOf(acp::kLoadSessionMethod)["sessionId"], "old-7");
  }
}

TEST_F(PromptCmdTest, ChatFailsWhenTheSessionCannotBeLoaded) {
  channel_.Handle(acp::kLoadSessionMethod, [](const json& m) {
    return Texts{FakeInstanceChannel::Error(m["id"], 4, "gone")};
  });
  const struct {
    const char* name;
    std::string session;
    std::string error;
  } cases[] = {
      {"the named one", "x-1", "load session: agent error 4: gone"},
      {"the first listed", "", "load agent session c: load session: agent error 4: gone"},
  };
  channel_.Answer(acp::kListSessionsMethod, {{"sessions", {{{"sessionId", "c"}}}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PromptOptions options = Options();
    options.session_id = c.session;
    auto status = RunComputerChat(util::Context(), Io(), options);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace veldrin::remote
