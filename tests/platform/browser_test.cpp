#include "platform/browser.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::platform {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;

// The opener runs detached: wait (bounded) for what it writes.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    std::string text = ReadFile(path);
    if (text.find("end\n") != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFile(path);
}

TEST(BrowserOpener, GetsTheURLAsItsOwnArgumentWithoutAShell) {
  TempDir dir;
  const std::string log = dir.Join("args.txt");
  const std::string script = dir.WriteFile(
      "open.sh",
      "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; echo end; } > " + log +
          "\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  ScopedEnv env;
  env.Set(kBrowserVar, script);

  const std::string url =
      "https://example.test/a?b=1&c=$(touch " + dir.Join("pwned") + ")#x y;`id`'\"";
  ASSERT_TRUE(OpenBrowser(url));
  EXPECT_EQ(WaitForFile(log), "1\n[" + url + "]\nend\n");
  struct stat st {};
  EXPECT_NE(::stat(dir.Join("pwned").c_str(), &st), 0);
}

TEST(BrowserOpener, RunsInASessionOfItsOwnUnwaitedAndIsReapedByTheNextStart) {
  TempDir dir;
  const std::string log = dir.Join("opener.txt");
  // The streams are read before the log is opened on standard output; then it stays running.
  const std::string script = testing::WriteScript(
      dir, "open.sh",
      "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 | tr '\\n' ' ')\n"
      "{ echo \"$$\"; echo \"$streams\"; echo end; } > " +
          log + "\nexec sleep 30\n");
  ASSERT_TRUE(StartBrowserOpener({script, {}}, "https://example.test"));
  std::istringstream lines(WaitForFile(log));
  int pid = 0;
  std::string streams;
  lines >> pid;
  lines.ignore();
  std::getline(lines, streams);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(streams, "/dev/null /dev/null /dev/null ");

  const auto running = testing::ReadProcessStat(pid);
  ASSERT_TRUE(running);
  EXPECT_NE(running->state, 'Z') << "the opener is not waited for";
  EXPECT_EQ(running->session, pid);
  EXPECT_EQ(running->pgrp, pid);

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(testing::BecomesZombie(pid));
  ASSERT_TRUE(StartBrowserOpener({"true", {}}, "https://example.test"));
  EXPECT_FALSE(testing::ReadProcessStat(pid)) << "reaped";
}

TEST(BrowserOpener, ChosenFromTheEnvironmentAsOneProgramName) {
  ScopedEnv env;
  env.Unset(kBrowserVar);
  EXPECT_EQ(ChosenBrowserOpener().program, DefaultBrowserOpener().program);
  EXPECT_EQ(DefaultBrowserOpener().program, "xdg-open");
  EXPECT_TRUE(DefaultBrowserOpener().leading_args.empty());
  env.Set(kBrowserVar, "my-browser --new-window");
  EXPECT_EQ(ChosenBrowserOpener().program, "my-browser --new-window");
  EXPECT_TRUE(ChosenBrowserOpener().leading_args.empty());
  EXPECT_EQ(WindowsBrowserOpener().program, "rundll32");
}

TEST(BrowserOpener, ReportsAnOpenerThatCannotStart) {
  TempDir dir;
  const std::string not_executable = dir.WriteFile("plain.txt", "hello");
  const struct {
    std::string program;
    std::string error_start;
  } cases[] = {
      {"no-such-opener-veldrin",
       "start the browser: no-such-opener-veldrin: executable file not "
       "found in $PATH"},
      {not_executable, "start the browser: " + not_executable + ": no executable file"},
      {dir.path(), "start the browser: " + dir.path() + ": no executable file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto st = StartBrowserOpener({c.program, {}}, "https://example.test");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.error_start);
  }
}

}  // namespace
}  // namespace veldrin::platform
