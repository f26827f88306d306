#include "agents/agent_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <stop_token>
#include <thread>

#include "platform/env.h"
#include "platform/paths.h"
#include "support/processes.h"
#include "support/pty_run.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::agents {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPtyChildVar = "VELDRIN_TEST_AGENT_PTY_CHILD";

util::Result<int> Supervise(const std::string& exe, const std::vector<std::string>& env,
                            const util::Context& ctx = {},
                            util::Duration grace = kDefaultAgentKillGrace) {
  return SuperviseAgentProcess(ctx, exe, {}, "test agent", env, {.kill_grace = grace});
}

void WaitForFile(const std::string& path) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
}

TEST(AgentProcess, TheAgentsStatusBecomesTheClients) {
  testing::TempDir dir;
  struct Case {
    const char* body;
    int code;
  } cases[] = {
      {"exit 3\n", 3},
      {"exit 0\n", 0},
      {"kill -TERM $$\n", kNoExitCode},
      {"kill -KILL $$\n", kNoExitCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string agent = testing::WriteScript(dir, "agent", c.body);
    auto code = Supervise(agent, {});
    ASSERT_TRUE(code) << code.error().Text();
    EXPECT_EQ(*code, c.code);
  }
}

TEST(AgentProcess, TheAgentGetsExactlyTheGivenArgumentsAndEnvironment) {
  testing::TempDir dir;
  const std::string out = dir.Join("seen");
  const std::string agent = testing::WriteScript(
      dir, "agent", "printf '%s|' \"$@\" > \"$OUT\"\necho >> \"$OUT\"\nenv >> \"$OUT\"\n");
  testing::ScopedEnv env;
  env.Set("VELDRIN_TEST_INHERITED", "1");
  auto code = SuperviseAgentProcess({}, agent, {"--model", "a b"}, "test agent",
                                    {"OUT=" + out, "FOO=bar"}, {});
  ASSERT_TRUE(code) << code.error().Text();
  const std::string seen = testing::ReadFile(out);
  EXPECT_TRUE(seen.starts_with("--model|a b|\n")) << seen;
  EXPECT_NE(seen.find("\nFOO=bar\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("VELDRIN_TEST_INHERITED"), std::string::npos) << seen;
}

TEST(AgentProcess, AStartFailureNamesTheLabel) {
  testing::TempDir dir;
  auto code = SuperviseAgentProcess({}, dir.Join("missing"), {}, "Claude Code", {}, {});
  ASSERT_FALSE(code);
  EXPECT_TRUE(code.error().Text().starts_with("start Claude Code: ")) << code.error().Text();
}

// The agent counts the interrupts that reach it and ends on the first.
TEST(AgentProcess, AnInterruptReachingTheClientReachesTheAgentOnce) {
  enum class Trigger { kInterrupt, kTerminate, kCancel };
  for (Trigger trigger : {Trigger::kInterrupt, Trigger::kTerminate, Trigger::kCancel}) {
    SCOPED_TRACE(static_cast<int>(trigger));
    testing::TempDir dir;
    const std::string ready = dir.Join("ready"), seen = dir.Join("seen");
    const std::string agent =
        testing::WriteScript(dir, "agent",
                             "trap 'echo int >> \"" + seen + "\"; exit 5' INT\n: > \"" + ready +
                                 "\"\nwhile :; do sleep 0.02; done\n");
    std::stop_source stop;
    std::thread sender([&] {
      WaitForFile(ready);
      if (trigger == Trigger::kInterrupt) ::kill(::getpid(), SIGINT);
      if (trigger == Trigger::kTerminate) ::kill(::getpid(), SIGTERM);
      if (trigger == Trigger::kCancel) stop.request_stop();
    });
    auto code = Supervise(agent, {}, util::Context(stop.get_token()));
    sender.join();
    ASSERT_TRUE(code) << code.error().Text();
    EXPECT_EQ(*code, 5);
    EXPECT_EQ(testing::ReadFile(seen), "int\n");
  }
}

TEST(AgentProcess, AnAgentThatIgnoresTheInterruptIsKilledAfterTheGrace) {
  testing::TempDir dir;
  const std::string ready = dir.Join("ready");
  const std::string agent = testing::WriteScript(
      dir, "agent", "trap '' INT\n: > \"" + ready + "\"\nwhile :; do sleep 0.02; done\n");
  std::chrono::steady_clock::time_point sent;
  std::thread sender([&] {
    WaitForFile(ready);
    sent = std::chrono::steady_clock::now();
    ::kill(::getpid(), SIGINT);
  });
  auto code = Supervise(agent, {}, {}, 300ms);
  const auto ended = std::chrono::steady_clock::now();
  sender.join();
  ASSERT_TRUE(code) << code.error().Text();
  EXPECT_EQ(*code, kNoExitCode);
  EXPECT_GE(ended - sent, 300ms);
}

TEST(AgentProcess, TheClientEndsAtOnceWithTheAgentsStatus) {
  testing::TempDir dir;
  const std::string agent = testing::WriteScript(dir, "agent", "exit 3\n");
  EXPECT_EXIT((void)RunAgentProcess({}, agent, {}, "test agent", {}), ::testing::ExitedWithCode(3),
              "");
  const std::string zero = testing::WriteScript(dir, "zero", "exit 0\n");
  EXPECT_EXIT((void)RunAgentProcess({}, zero, {}, "test agent", {}), ::testing::ExitedWithCode(0),
              "");
}

// Runs only as a child of the test below (hence disabled): an agent that reads the terminal,
// then whether the client has the terminal back.
TEST(AgentProcessPtyChild, DISABLED_RunsAnAgentThatReadsTheTerminal) {
  if (platform::GetEnv(kPtyChildVar) != "1") GTEST_SKIP() << "runs as a child process only";
  testing::TempDir dir;
  const std::string agent = testing::WriteScript(
      dir, "agent", "echo ready-for-input\nread line\necho \"agent read: $line\"\n");
  auto code = Supervise(agent, {});
  ASSERT_TRUE(code) << code.error().Text();
  std::cout << "agent status " << *code << "\n"
            << "client has the terminal: "
            << (::tcgetpgrp(STDIN_FILENO) == ::getpgrp() ? "yes" : "no") << "\n";
}

TEST(AgentProcess, OnATerminalTheAgentReadsItUnstoppedAndTheClientHasItBackAfter) {
  auto self = platform::ExecutablePath();
  ASSERT_TRUE(self);
  const testing::PtyResult run = testing::RunInPty(
      *self,
      {"--gtest_filter=AgentProcessPtyChild.DISABLED_RunsAnAgentThatReadsTheTerminal",
       "--gtest_also_run_disabled_tests"},
      {{kPtyChildVar, "1"}}, {{"ready-for-input", "hello\n"}}, 60);
  EXPECT_FALSE(run.timed_out) << run.screen;
  EXPECT_EQ(run.exit_code, 0) << run.screen;
  EXPECT_NE(run.screen.find("agent read: hello"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("agent status 0"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("client has the terminal: yes"), std::string::npos) << run.screen;
}

}  // namespace
}  // namespace veldrin::agents
