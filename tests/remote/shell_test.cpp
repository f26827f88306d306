#include "remote/shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "instances/names.h"
#include "net/websocket.h"
#include "platform/files.h"
#include "remote/names.h"
#include "remote/ssh_names.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/fake_computer.h"
#include "support/fake_instance_channel.h"
#include "support/fake_interrupts.h"
#include "support/fake_platform.h"
#include "support/processes.h"

namespace veldrin::remote {
namespace {

using nlohmann::json;

TEST(ShellFrames, TheOpenRequestCarriesTheShellForEveryUserButRoot) {
  const ShellOptions defaults;
  const struct {
    std::string user;
    const char* params;
  } cases[] = {
      {"root", R"({"cols":120,"rows":40})"},
      {"veldrin", R"({"cols":120,"rows":40,"shell":"su - veldrin"})"},
      {"alice", R"({"cols":120,"rows":40,"shell":"su - alice"})"},
      {"", R"({"cols":120,"rows":40,"shell":"su - "})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    const instances::Json request = TerminalOpenRequest(defaults.cols, defaults.rows, c.user);
    EXPECT_EQ(request.dump(), std::string(R"({"jsonrpc":"2.0","id":1,"method":"terminal/open",)") +
                                  R"("params":)" + c.params + "}");
  }
  EXPECT_EQ(defaults.user, "veldrin");
}

TEST(ShellFrames, CompleteUtf8LengthHoldsBackACutCharacter) {
  const std::pair<std::string, size_t> cases[] = {
      {"", 0},
      {"ls\n", 3},
      {"\xc3\xa9", 2},          // é whole
      {"a\xc3", 1},             // é cut after its first byte
      {"\xe2\x82", 0},          // € cut after two bytes
      {"x\xf0\x9f\x98", 1},     // an emoji cut after three bytes
      {"\xf0\x9f\x98\x80", 4},  // the emoji whole
      {"\x80\x80", 2},          // stray continuation bytes are no character to wait for
      {"a\xff", 2},             // nor is a byte that starts none
  };
  for (const auto& [data, whole] : cases) {
    SCOPED_TRACE(::testing::PrintToString(data));
    EXPECT_EQ(CompleteUtf8Length(data), whole);
  }
}

// A WebSocket to a FakePlatform channel, for the two tasks of a session.
class ShellTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_.Channel("/term", {});
    auto conn = net::WebSocket::Dial(
        util::Context(), "ws://127.0.0.1:" + std::to_string(platform_.Port()) + "/term", {});
    ASSERT_TRUE(conn) << conn.error().Text();
    conn_ = std::move(*conn);
    ASSERT_TRUE(platform_.WaitForOpenChannels(1));
  }

  // The data of every terminal-input frame received, in order; other frames fail the test.
  std::vector<std::string> Inputs() const {
    std::vector<std::string> out;
    for (const auto& frame : platform_.ChannelFrames()) {
      if (frame.close) continue;
      const json message = json::parse(frame.text);
      EXPECT_EQ(message["method"], kTerminalInputMethod);
      EXPECT_EQ(message["params"][kTerminalIDKey], "t-1");
      EXPECT_FALSE(message.contains("id"));
      out.push_back(message["params"][kTerminalDataKey]);
    }
    return out;
  }

  testing::FakePlatform platform_;
  std::unique_ptr<net::WebSocket> conn_;
};

using Pipe = testing::TestPipe;

TEST_F(ShellTaskTest, InputIsSentAsReadUntilItsEnd) {
  Pipe input;
  std::mutex write_mu;
  std::stop_source never;
  std::thread task(
      [&] { ShellInputTask("t-1", write_mu, *conn_, input.read_end.Get(), never.get_token()); });
  ASSERT_TRUE(platform::WriteAll(input.write_end.Get(), "ls -l\n"));
  ASSERT_TRUE(platform_.WaitForChannelFrames(1));
  // é cut between two writes still travels whole, in one frame.
  ASSERT_TRUE(platform::WriteAll(input.write_end.Get(), "caf\xc3"));
  ASSERT_TRUE(platform_.WaitForChannelFrames(2));
  ASSERT_TRUE(platform::WriteAll(input.write_end.Get(), "\xa9\n"));
  ASSERT_TRUE(platform_.WaitForChannelFrames(3));
  const std::string big(1500, 'x');
  ASSERT_TRUE(platform::WriteAll(input.write_end.Get(), big));
  input.write_end.Reset();  // the end of the input ends the task
  task.join();
  // The task has written every frame; the server may still be reading the last ones.
  const size_t sent = 6 + 5 + 2 + big.size();
  std::vector<std::string> inputs;
  for (size_t frames = 5; platform_.WaitForChannelFrames(frames); ++frames) {
    inputs = Inputs();
    size_t received = 0;
    for (const std::string& text : inputs) received += text.size();
    if (received >= sent) break;
  }
  ASSERT_GE(inputs.size(), 5u);
  EXPECT_EQ(inputs[0], "ls -l\n");
  EXPECT_EQ(inputs[1] + inputs[2], "caf\xc3\xa9\n");
  EXPECT_EQ(inputs[2].rfind("\xc3\xa9", 0), 0u) << "the cut character went in two frames";
  std::string rest;
  for (size_t i = 3; i < inputs.size(); ++i) {
    EXPECT_LE(inputs[i].size(), 1024u);
    rest += inputs[i];
  }
  EXPECT_EQ(rest, big);
}

TEST_F(ShellTaskTest, InputTaskEndsWhenStoppedWhileWaiting) {
  Pipe input;  // open, never written: the read waits
  std::mutex write_mu;
  std::stop_source stop;
  std::thread task(
      [&] { ShellInputTask("t-1", write_mu, *conn_, input.read_end.Get(), stop.get_token()); });
  stop.request_stop();
  task.join();
  EXPECT_TRUE(Inputs().empty());
}

TEST_F(ShellTaskTest, OutputIsPrintedUntilTheTerminalExits) {
  const std::string messages[] = {
      "not json",
      R"({"jsonrpc":"2.0","method":"terminal/output","params":{"data":"$ "}})",
      R"({"jsonrpc":"2.0","method":"terminal/output","params":{}})",
      R"({"jsonrpc":"2.0","method":"terminal/output","params":{"data":7}})",
      R"({"jsonrpc":"2.0","method":"terminal/output","params":"x"})",
      R"({"jsonrpc":"2.0","method":"terminal/exit","params":{}})",  // the exec channel's end
      R"({"jsonrpc":"2.0","method":"other","params":{"data":"no"}})",
      R"({"jsonrpc":"2.0","method":"terminal/output","params":{"data":"total 0\r\n"}})",
      R"({"jsonrpc":"2.0","method":"terminal/exited","params":{"code":0}})",
      R"({"jsonrpc":"2.0","method":"terminal/output","params":{"data":"after"}})",
  };
  for (const std::string& m : messages) platform_.SendOnChannels(m);
  std::ostringstream out, err;
  int stops = 0;
  EXPECT_EQ(ShellOutputTask(*conn_, out, err, [&stops] { ++stops; }), ShellEnd::kExited);
  EXPECT_EQ(out.str(), "$ total 0\r\n");
  EXPECT_EQ(err.str(), "The remote shell has exited.\n");
  EXPECT_EQ(stops, 1);
}

TEST_F(ShellTaskTest, ALostConnectionEndsTheOutputTaskSilently) {
  platform_.SendOnChannels(R"({"method":"terminal/output","params":{"data":"hi"}})");
  platform_.DropChannels();
  std::ostringstream out, err;
  int stops = 0;
  EXPECT_EQ(ShellOutputTask(*conn_, out, err, [&stops] { ++stops; }), ShellEnd::kLost);
  EXPECT_EQ(out.str(), "hi");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(stops, 0);
}

// The checks made before anything is opened.
class ShellCommandTest : public testing::CleanEnvTest {
 protected:
  void SetUp() override {
    settings::Settings().base_url = platform_.base_url();
    settings::Settings().access_token = "user-token";
  }
  ShellIo Io() { return {&out_, &err_, {&clock_, &err_}}; }

  testing::FakePlatform platform_;
  testing::FakeComputer computer_{platform_};
  testing::FakeClock clock_;
  std::ostringstream out_, err_;
};

TEST_F(ShellCommandTest, RefusedStatesOpenNothing) {
  computer_.AddInstance("stopped", "hibernated");
  computer_.AddInstance("odd", "Pending");
  const std::pair<std::string, std::string> cases[] = {
      {"stopped",
       "instance stopped is hibernated: start it with `veldrin computer resume stopped` first"},
      {"odd", "instance odd is not running (state Pending)"},
  };
  for (const auto& [id, message] : cases) {
    SCOPED_TRACE(id);
    ShellOptions options;
    options.id = id;
    auto st = RunComputerShell(util::Context(), Io(), options);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), message);
  }
  EXPECT_EQ(platform_.Count("POST", instances::kChannelTicketPath), 0u);
  EXPECT_EQ(out_.str() + err_.str(), "");
}

TEST_F(ShellCommandTest, AFailedTicketIsExplainedByTheInstanceState) {
  computer_.AddInstance("i-1", "running");
  platform_.Route("POST", instances::kChannelTicketPath, {{400, R"({"message":"busy"})"}});
  ShellOptions options;
  options.id = "i-1";
  auto st = RunComputerShell(util::Context(), Io(), options);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with("get a ticket for the terminal: "))
      << st.error().Text();
  EXPECT_EQ(platform_.Count("POST", instances::kChannelTicketPath), 1u);
}

TEST_F(ShellCommandTest, WithoutAnIdOrARunningInstanceThatErrorComesBack) {
  auto st = RunComputerShell(util::Context(), Io(), {});
  ASSERT_FALSE(st);
  auto direct = instances::EnsureInstanceRunning(util::Context(), {&clock_, &err_});
  ASSERT_FALSE(direct);
  EXPECT_EQ(st.error().Text(), direct.error().Text());
}

// A whole session against the platform's model of the instance channel, with the console's input
// on a pipe and interrupts raised by hand.
class ShellSessionTest : public ShellCommandTest {
 protected:
  void SetUp() override {
    ShellCommandTest::SetUp();
    computer_.AddInstance("i-1", "RUNNING");
    channel_.AddInstance("i-1");
  }
  ShellIo SessionIo() {
    ShellIo io = Io();
    io.interrupts = &interrupts_;
    io.input_fd = input_.read_end.Get();
    return io;
  }
  util::Status Run(const std::string& user = "veldrin") {
    ShellOptions options;
    options.id = "i-1";
    options.user = user;
    return RunComputerShell(util::Context(), SessionIo(), options);
  }
  static std::string Exit() {
    return testing::FakeInstanceChannel::Notification(std::string(kShellExitMethod), {});
  }

  testing::FakeInstanceChannel channel_{platform_};
  testing::FakeInterrupts interrupts_;
  Pipe input_;
};

TEST_F(ShellSessionTest, TypedLinesGoOutAndTheTerminalsExitEndsTheSession) {
  channel_.Terminal([](const std::string& typed) -> std::vector<std::string> {
    if (typed == "exit\n") return {Exit()};
    return {"you typed " + typed};
  });
  ASSERT_TRUE(platform::WriteAll(input_.write_end.Get(), "ls\n"));
  std::thread typist([this] {
    // The second line goes once the first has been answered.
    platform_.WaitForChannelFrames(3);
    (void)platform::WriteAll(input_.write_end.Get(), "exit\n");
  });
  const util::Status st = Run();
  typist.join();
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(out_.str(), "you typed ls\n");
  EXPECT_EQ(
      err_.str(),
      "Terminal term-1 open (120x40); Ctrl-C ends the session.\nThe remote shell has exited.\n");
  EXPECT_EQ(channel_.Joins(), std::vector<std::string>{kShellChannel});
  EXPECT_EQ(channel_.DialedTickets(), std::vector<std::string>{"ticket-1"});
  const std::vector<json> messages = channel_.Messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0].dump(),
            R"({"id":1,"jsonrpc":"2.0","method":"terminal/open","params":{"cols":120,"rows":40,)"
            R"("shell":"su - veldrin"}})");
  EXPECT_EQ(messages[1]["params"].dump(), R"({"data":"ls\n","terminalId":"term-1"})");
  EXPECT_EQ(interrupts_.Subscribers(), 0u);
}

TEST_F(ShellSessionTest, OutputGoesOnAfterTheInputEnds) {
  channel_.Handle(kTerminalOpenMethod, [](const json& message) -> std::vector<std::string> {
    return {testing::FakeInstanceChannel::Result(message["id"], {{kTerminalIDKey, "term-9"}}),
            testing::FakeInstanceChannel::Notification(kTerminalOutputMethod,
                                                       {{kTerminalDataKey, "welcome\n"}})};
  });
  input_.write_end.Reset();  // input piped from an empty file
  std::thread remote([this] {
    platform_.WaitForChannelFrames(2);  // the join and the open request
    platform_.SendOnChannels(
        testing::FakeInstanceChannel::Notification(kTerminalOutputMethod, {{"data", "later\n"}}));
    platform_.SendOnChannels(Exit());
  });
  const util::Status st = Run("root");
  remote.join();
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(out_.str(), "welcome\nlater\n");
  ASSERT_EQ(channel_.Messages().size(), 1u);  // nothing was typed
  EXPECT_EQ(channel_.Messages()[0]["params"].dump(), R"({"cols":120,"rows":40})");
}

TEST_F(ShellSessionTest, AnInterruptEndsTheSessionQuietly) {
  channel_.Terminal([](const std::string&) { return std::vector<std::string>{}; });
  ASSERT_TRUE(platform::WriteAll(input_.write_end.Get(), "sleep 100\n"));
  std::thread user([this] {
    platform_.WaitForChannelFrames(3);  // the typed line is out: the session runs
    interrupts_.Fire();
  });
  const util::Status st = Run();
  user.join();
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "Terminal term-1 open (120x40); Ctrl-C ends the session.\n");
  // Nothing is sent for the interrupt: the join, the open request and the line only.
  EXPECT_EQ(channel_.Messages().size(), 2u);
}

TEST_F(ShellSessionTest, ALostConnectionIsAnError) {
  channel_.Terminal([](const std::string&) { return std::vector<std::string>{}; });
  ASSERT_TRUE(platform::WriteAll(input_.write_end.Get(), "x\n"));
  std::thread drop([this] {
    platform_.WaitForChannelFrames(3);
    platform_.DropChannels();
  });
  const util::Status st = Run();
  drop.join();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "the connection to the terminal was lost");
}

TEST_F(ShellSessionTest, SetUpFailures) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {"no terminal id",
       [this] {
         channel_.Answer(kTerminalOpenMethod, {{kTerminalIDKey, ""}});
       },
       R"(the instance opened no terminal: {"id":1,"jsonrpc":"2.0","result":{"terminalId":""}})"},
      {"result not an object", [this] { channel_.Answer(kTerminalOpenMethod, "term-1"); },
       R"(the instance opened no terminal: {"id":1,"jsonrpc":"2.0","result":"term-1"})"},
      {"connection closed instead of a reply",
       [this] {
         channel_.Handle(kTerminalOpenMethod, [](const json&) {
           return std::vector<std::string>{testing::kCloseNormally};
         });
       },
       "read the terminal's reply: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto st = Run();
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Text().starts_with(c.message)) << st.error().Text();
  }
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ShellSessionTest, AnInstanceWhoseStateCannotBeReadIsTried) {
  channel_.AddInstance("unlisted");  // served on the channel, unknown to the instance list
  channel_.Terminal([](const std::string&) { return std::vector<std::string>{Exit()}; });
  ASSERT_TRUE(platform::WriteAll(input_.write_end.Get(), "exit\n"));
  ShellOptions options;
  options.id = "unlisted";
  const util::Status st = RunComputerShell(util::Context(), SessionIo(), options);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(channel_.Joins(), std::vector<std::string>{kShellChannel});
}

TEST_F(ShellSessionTest, AnInstanceWithoutAChannelFailsTheDial) {
  computer_.AddInstance("i-2", "RUNNING");
  ShellOptions options;
  options.id = "i-2";
  auto st = RunComputerShell(util::Context(), SessionIo(), options);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with("connect to the terminal channel: "))
      << st.error().Text();
}

}  // namespace
}  // namespace veldrin::remote
