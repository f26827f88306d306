// Two processes that set the agent up at the same time: the test binary runs itself twice as the
// child below, one without a terminal and one on a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "installer_fixture.h"
#include "installers/claude.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "provision/consent.h"
#include "provision/layout.h"
#include "support/pty_run.h"
#include "support/run_binary.h"
#include "util/strings.h"

namespace veldrin::installers {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChildVar = "VELDRIN_TEST_CLAUDE_CHILD";

// Runs only as a child of the test below (hence disabled): sets the agent up and prints where
// it is.
TEST(ClaudeLockChild, DISABLED_SetsTheAgentUp) {
  if (platform::GetEnv(kChildVar) != "1") GTEST_SKIP() << "runs as a child process only";
  SetClaudePackageHook([] { return std::string("claude"); });
  SetClaudeRegistryHook([] { return std::string("http://127.0.0.1:9"); });
  auto path = ClaudeInstaller().EnsureInstalled(util::Context());
  ASSERT_TRUE(path) << path.error().Text();
  std::cout << "RESULT=" << *path << "\n";
}

class ClaudeLockTest : public InstallerTest {};

TEST_F(ClaudeLockTest, TwoProcessesInstallOnceAndTheWaiterTellsOnceOnItsTerminal) {
  const std::string started = home_.Join("npm-started");
  // npm is slow enough for the second process to find the lock taken.
  FakeNpm("touch '" + started +
          "'\nsleep 2\n"
          "B=\"$PREFIX/node_modules/@claude-native/" +
          ClaudePlatformFolder() +
          "\"\nmkdir -p \"$PREFIX/node_modules/claude\" \"$B\"\n"
          "printf '{\"version\":\"1.1.0\"}' > \"$PREFIX/node_modules/claude/package.json\"\n"
          "printf '#!/bin/sh\\n' > \"$B/claude\"\n");
  env_.Set(provision::kAssumeYesVar, "1").Set(kChildVar, "1");
  auto self = platform::ExecutablePath();
  ASSERT_TRUE(self);
  const std::vector<std::string> args = {"--gtest_filter=ClaudeLockChild.DISABLED_SetsTheAgentUp",
                                         "--gtest_also_run_disabled_tests"};

  testing::RunResult first;
  std::thread installer([&] { first = testing::RunProgram(*self, args); });
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(std::filesystem::exists(started));
  const testing::PtyResult second = testing::RunInPty(*self, args, {}, {}, 60);
  installer.join();

  const std::string vendor_binary = ClaudeVendorBinaryPath();
  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("RESULT=" + vendor_binary), std::string::npos) << first.out;
  EXPECT_EQ(first.err.find("Waiting for"), std::string::npos) << first.err;
  EXPECT_EQ(second.exit_code, 0) << second.screen;
  EXPECT_NE(second.screen.find("RESULT=" + vendor_binary), std::string::npos) << second.screen;
  const size_t notice = second.screen.find("Waiting for veldrin process ");
  ASSERT_NE(notice, std::string::npos) << second.screen;
  EXPECT_EQ(second.screen.find("Waiting for", notice + 1), std::string::npos) << second.screen;
  EXPECT_NE(second.screen.find("it holds the lock to install Claude Code."), std::string::npos);
  EXPECT_EQ(NpmRuns().size(), 1u);
}

}  // namespace
}  // namespace veldrin::installers
