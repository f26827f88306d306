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
#include "support/fake_platform.h"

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

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_end.Reset(fds[0]);
    write_end.Reset(fds[1]);
  }
  platform::UniqueFd read_end, write_end;
};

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

  const std::vector<std::string> inputs = Inputs();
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

}  // namespace
}  // namespace veldrin::remote
