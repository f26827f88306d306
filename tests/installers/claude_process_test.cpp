// The agent set up by processes of their own: the test binary runs itself as the child below,
// without a terminal or on a pseudo-terminal where the questions are answered.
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

// Set by the parents in their own environment, which the child processes inherit. If someone runs
// the disabled tests by hand without it, the child body skips.
constexpr const char* kChildVar = "VELDRIN_TEST_CLAUDE_CHILD";

// Runs only as a child of the test below (hence disabled): sets the agent up and prints where
// it is.
TEST(ClaudeProcessChild, DISABLED_SetsTheAgentUp) {
  if (platform::GetEnv(kChildVar) != "1") GTEST_SKIP() << "runs as a child process only";
  // Hooks live in the memory of one process, so the child has to set its own.
  SetClaudePackageHook([] { return std::string("claude"); });
  SetClaudeRegistryHook([] { return std::string("http://127.0.0.1:9"); });
  auto path = ClaudeInstaller().EnsureInstalled(util::Context());
  // Both outcomes are printed and neither fails the child's test, so an exit code of 0 does not
  // show that the set-up worked. The parents look for RESULT= or ERROR= instead.
  if (path) {
    std::cout << "RESULT=" << *path << "\n";
  } else {
    std::cout << "ERROR=" << path.error().Text() << "\n";
  }
}

class ClaudeProcessTest : public InstallerTest {
 protected:
  // Both flags are needed: the filter picks the one test, but gtest still passes over a DISABLED_
  // name without the second flag, and no RESULT line would be printed.
  std::vector<std::string> ChildArgs() const {
    return {"--gtest_filter=ClaudeProcessChild.DISABLED_SetsTheAgentUp",
            "--gtest_also_run_disabled_tests"};
  }
};

TEST_F(ClaudeProcessTest, TwoProcessesInstallOnceAndTheWaiterTellsOnceOnItsTerminal) {
  // The first child's npm creates this file, which tells the parent that the install is under way
  // and the lock is held.
  const std::string started = home_.Join("npm-started");
  // npm is slow enough for the second process to find the lock taken.
  FakeNpm("touch '" + started +
          "'\nsleep 2\n"
          "B=\"$PREFIX/node_modules/@claude-native/" +
          ClaudePlatformFolder() +
          "\"\nmkdir -p \"$PREFIX/node_modules/claude\" \"$B\"\n"
          "printf '{\"version\":\"1.1.0\"}' > \"$PREFIX/node_modules/claude/package.json\"\n"
          "printf '#!/bin/sh\\n' > \"$B/claude\"\n");
  // Has to come before either child starts. With the assume-yes variable the install asks nothing,
  // so the second child needs no scripted answers.
  env_.Set(provision::kAssumeYesVar, "1").Set(kChildVar, "1");
  auto self = platform::ExecutablePath();
  ASSERT_TRUE(self);
  const std::vector<std::string> args = ChildArgs();

  // Written by the thread and read after join(), so it needs no lock.
  testing::RunResult first;
  std::thread installer([&] { first = testing::RunProgram(*self, args); });
  // The bound ends the loop even if npm is never reached.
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
  // Searching from one character past the first notice finds a second one if the waiter repeats
  // itself.
  EXPECT_EQ(second.screen.find("Waiting for", notice + 1), std::string::npos) << second.screen;
  EXPECT_NE(second.screen.find("it holds the lock to install Claude Code."), std::string::npos);
  // One run for two processes: the waiter used what the first had installed once it got the lock.
  EXPECT_EQ(NpmRuns().size(), 1u);
}

TEST_F(ClaudeProcessTest, ADeclinedPathCopyIsNotRememberedAndIsAskedAboutAgain) {
  // This npm can only fail, but a run would still be recorded, which the check for no runs relies
  // on.
  FakeNpm("exit 1\n");
  const std::string on_path = OnPath("claude", "#!/bin/sh\n");
  env_.Set(kChildVar, "1");
  auto self = platform::ExecutablePath();
  ASSERT_TRUE(self);
  const std::string use_question = "Set up Claude Code at " + on_path + "? [Y/n] ";
  const std::string install_question =
      "Upgrade Claude Code to latest in " + Base() + "/vendor/claude? [Y/n] ";

  // Declining the found copy leads to the offer of an install, and declining that as well ends in
  // the error.
  const testing::PtyResult declined = testing::RunInPty(
      *self, ChildArgs(), {}, {{use_question, "n\n"}, {install_question, "n\n"}}, 60);
  EXPECT_FALSE(declined.timed_out) << declined.screen;
  EXPECT_NE(
      declined.screen.find("ERROR=set up Claude Code: the install of Claude Code was declined"),
      std::string::npos)
      << declined.screen;
  // A "no" leaves no state file, which is why the next run asks the same question again.
  EXPECT_FALSE(std::filesystem::exists(provision::ClaudeStatePath()));
  EXPECT_TRUE(NpmRuns().empty());

  // The install question has no scripted answer here, because accepting the found copy must end
  // the set-up.
  const testing::PtyResult accepted =
      testing::RunInPty(*self, ChildArgs(), {}, {{use_question, "y\n"}}, 60);
  EXPECT_NE(accepted.screen.find("RESULT=" + on_path), std::string::npos) << accepted.screen;
  EXPECT_EQ(testing::ReadFile(provision::ClaudeStatePath()), on_path + "\n");

  // Accepted once, it is used without a question.
  const testing::PtyResult again = testing::RunInPty(*self, ChildArgs(), {}, {}, 60);
  EXPECT_NE(again.screen.find("RESULT=" + on_path), std::string::npos) << again.screen;
  EXPECT_EQ(again.screen.find("Set up Claude Code"), std::string::npos) << again.screen;
}

}  // namespace
}  // namespace veldrin::installers
