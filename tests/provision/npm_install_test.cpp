#include "provision/npm_install.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "platform/files.h"
#include "provision/install_lock.h"
#include "support/fake_clock.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/strings.h"

namespace veldrin::provision {
namespace {

using namespace std::chrono_literals;
using testing::Entries;
using testing::FakeClock;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;

TEST(PackageSpec, DropsOneLeadingAtAndAnEmptyVersion) {
  const struct {
    const char* version;
    const char* spec;
  } cases[] = {{"@latest", "pkg@latest"}, {"1.17.7", "pkg@1.17.7"}, {"", "pkg"},
               {"@", "pkg"},              {"@@x", "pkg@@x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(PackageSpec("pkg", c.version), c.spec);
  }
}

TEST(TailBuffer, KeepsTheLastBytesAndShowsWholeCharactersTrimmed) {
  TailBuffer tail(400);
  std::string written;
  for (int i = 0; i < 100; ++i) {
    const std::string piece = "line " + std::to_string(i) + "\n";
    written += piece;
    tail.Write(piece);
  }
  EXPECT_EQ(tail.Data(), written.substr(written.size() - 400));
  EXPECT_EQ(tail.String(), std::string(util::TrimSpace(written.substr(written.size() - 400))));

  TailBuffer cut(4);
  cut.Write("x\xC3\xA9\xC3\xA9 ");  // x é é blank: the cut falls inside the first é
  EXPECT_EQ(cut.Data(), "\xA9\xC3\xA9 ");
  EXPECT_EQ(cut.String(), "\xC3\xA9");
  TailBuffer blank(400);
  blank.Write(" \n\t ");
  EXPECT_EQ(blank.String(), "");
}

TEST(SpinnerLineWriter, EachNonEmptyLineBecomesASubtitle) {
  std::vector<std::string> lines;
  SpinnerLineWriter writer([&](const std::string& line) { lines.push_back(line); });
  writer.Write("a\r\nb");
  EXPECT_EQ(lines, std::vector<std::string>{"a"});
  EXPECT_EQ(writer.Pending(), "b");
  writer.Write("c\r  progress 50%  \rdone\n\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "bc", "progress 50%", "done"}));
  EXPECT_EQ(writer.Pending(), "");

  std::string long_text(5000, 'z');
  long_text[500] = 'y';  // beyond the kept part
  writer.Write(long_text);
  EXPECT_EQ(writer.Pending(), std::string(4096, 'z'));
}

TEST(NpmChildEnv, DropsTheInstallRedirectsInAnyCaseAndKeepsTheRest) {
  const std::vector<std::string> in = {
      "PATH=/usr/bin",     "npm_config_prefix=/elsewhere", "NPM_CONFIG_GLOBAL=true",
      "Npm_Config_Location=global", "npm_config_dry_run=true", "NPM_CONFIG_REGISTRY=http://x",
      "NPM_CONFIG_PREFIX",  "NPM_CONFIG_PREFIXES=1",        "HOME=/home/u",
  };
  EXPECT_EQ(NpmChildEnv(in), (std::vector<std::string>{"PATH=/usr/bin", "NPM_CONFIG_REGISTRY=http://x",
                                                        "NPM_CONFIG_PREFIXES=1", "HOME=/home/u"}));
}

class LeftoversTest : public ::testing::Test {
 protected:
  LeftoversTest() { clock_.SetWall(std::chrono::system_clock::now()); }

  // A folder in the parent, its marker (if any) aged `marker_age`, the folder aged `age`.
  void Make(const std::string& name, std::chrono::minutes age, const std::string& marker = "",
            std::chrono::minutes marker_age = 0min) {
    const std::string path = dir_.Join(name);
    std::filesystem::create_directories(path + "/node_modules");
    if (!marker.empty()) {
      const std::string file = dir_.WriteFile(name + "/" + kPidMarkerName, marker);
      ASSERT_TRUE(platform::SetModTime(file, clock_.WallNow() - marker_age));
    }
    ASSERT_TRUE(platform::SetModTime(path, clock_.WallNow() - age));
  }

  TempDir dir_;
  FakeClock clock_;
};

TEST_F(LeftoversTest, OldFoldersGoAndFoldersInUseOrRecentStay) {
  const std::string me = std::to_string(::getpid());
  Make("tool", 60min);
  Make("tool-staging-1", 25min, "999999", 120min);  // another process, marker 2 h old: in use
  Make("tool-staging-2", 25min, "999999", 420min);  // marker 7 h old: abandoned
  Make("tool-staging-3", 25min);                    // no marker
  Make("tool-staging-4", 25min, "not a pid", 1min);
  Make("tool-staging-5", 25min, me, 420min);  // this process
  Make("tool-staging-6", 10min);              // too young to judge
  Make("tool.old-100", 19min);
  Make("tool.old-200", 21min);
  Make("other.old-300", 60min);
  CleanInstallLeftovers(dir_.path(), "tool-staging-", "tool", clock_);
  EXPECT_EQ(Entries(dir_.path()),
            (std::vector<std::string>{"other.old-300", "tool", "tool-staging-1", "tool-staging-5",
                                      "tool-staging-6", "tool.old-100"}));
  CleanInstallLeftovers(dir_.Join("missing"), "tool-staging-", "tool", clock_);
}

TEST_F(LeftoversTest, ThePidMarkerHoldsThisProcessOwnerOnly) {
  std::filesystem::create_directories(dir_.Join("staging"));
  ASSERT_TRUE(WritePidMarker(dir_.Join("staging")));
  const std::string marker = dir_.Join(std::string("staging/") + kPidMarkerName);
  EXPECT_EQ(ReadFile(marker), std::to_string(::getpid()));
  EXPECT_EQ(std::filesystem::status(marker).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(StagingInUse(dir_.Join("staging"), clock_));
  EXPECT_TRUE(MarkerRecent(dir_.Join("staging"), clock_));
  EXPECT_FALSE(MarkerRecent(dir_.Join("missing"), clock_));
  EXPECT_FALSE(WritePidMarker(dir_.WriteFile("a-file", "") + "/sub"));
}

class SwapTest : public ::testing::Test {
 protected:
  std::string Staging(const std::string& content) {
    dir_.WriteFile("staging/version", content);
    return dir_.Join("staging");
  }
  TempDir dir_;
};

TEST_F(SwapTest, AFreshTargetIsOnlyARename) {
  ASSERT_TRUE(SwapIntoPlace(Staging("2"), dir_.Join("tool")));
  EXPECT_EQ(ReadFile(dir_.Join("tool/version")), "2");
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"tool"});
}

TEST_F(SwapTest, AnExistingTargetIsReplacedWithoutLeftovers) {
  dir_.WriteFile("tool/version", "1");
  dir_.WriteFile("tool/old-only", "x");
  ASSERT_TRUE(SwapIntoPlace(Staging("2"), dir_.Join("tool")));
  EXPECT_EQ(Entries(dir_.Join("tool")), std::vector<std::string>{"version"});
  EXPECT_EQ(ReadFile(dir_.Join("tool/version")), "2");
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"tool"});
}

TEST_F(SwapTest, AFailedSecondRenamePutsThePreviousFolderBack) {
  dir_.WriteFile("tool/version", "1");
  int calls = 0;
  std::string aside;
  RenameFn failing_second = [&](const std::string& from, const std::string& to) -> util::Status {
    if (++calls == 2) return util::Failf("rename {} to {}: injected", from, to);
    if (calls == 1) aside = to;
    return RenamePath(from, to);
  };
  auto swapped = SwapIntoPlace(Staging("2"), dir_.Join("tool"), failing_second);
  ASSERT_FALSE(swapped);
  EXPECT_NE(swapped.error().Text().find("injected"), std::string::npos);
  EXPECT_EQ(aside.rfind(dir_.Join("tool.old-"), 0), 0u);
  EXPECT_EQ(ReadFile(dir_.Join("tool/version")), "1");
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"tool"});
}

TEST_F(SwapTest, AFailedFirstRenameChangesNothingButTheStaging) {
  dir_.WriteFile("tool/version", "1");
  RenameFn failing = [](const std::string&, const std::string&) -> util::Status {
    return util::Failf("injected");
  };
  EXPECT_FALSE(SwapIntoPlace(Staging("2"), dir_.Join("tool"), failing));
  EXPECT_EQ(ReadFile(dir_.Join("tool/version")), "1");
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"tool"});
}

class WithInstallLockTest : public ::testing::Test {
 protected:
  WithInstallLockTest() {
    clock_.SetWall(std::chrono::system_clock::now());
    options_.timeout = 1s;
    options_.clock = &clock_;
  }
  TempDir dir_;
  FakeClock clock_;
  LockWaitOptions options_;
};

TEST_F(WithInstallLockTest, RunsTheStepUnderTheLockAndReleasesItAfterwards) {
  const std::string path = dir_.Join("vendor/tool/install.lock");
  bool held_during_step = false;
  auto status = WithInstallLock(path, "Tool", "install", [&]() -> util::Status {
    held_during_step = std::filesystem::exists(path);
    return util::Failf("step failed");
  }, options_);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "step failed");
  EXPECT_TRUE(held_during_step);
  EXPECT_FALSE(std::filesystem::exists(path));

  EXPECT_THROW(WithInstallLock(path, "Tool", "install",
                               []() -> util::Status { throw std::runtime_error("boom"); },
                               options_),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WithInstallLockTest, AHeldLockTimesOutWithoutRunningTheStep) {
  const std::string path = dir_.Join("install.lock");
  auto other = TryLock(path, clock_);
  ASSERT_TRUE(other && *other);
  bool ran = false;
  auto status = WithInstallLock(path, "Tool", "install", [&]() -> util::Status {
    ran = true;
    return {};
  }, options_);
  ASSERT_FALSE(status);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(status.error().Is(util::ErrorKind::kTimeout));
  EXPECT_EQ(status.error().Text(), "install Tool: timed out waiting for the install lock " + path);
}

// Runs a wait for a lock held by this process with standard error on a terminal (or a pipe) and
// returns what was written there.
std::string WaitNoticeOutput(bool terminal, const std::string& quiet) {
  TempDir dir;
  FakeClock clock;
  clock.SetWall(std::chrono::system_clock::now());
  const std::string path = dir.Join("install.lock");
  auto holder = TryLock(path, clock);
  EXPECT_TRUE(holder && *holder);
  int main_fd = -1, side_fd = -1, pipe_fds[2] = {-1, -1};
  struct termios raw;
  ::cfmakeraw(&raw);
  if (terminal) {
    EXPECT_EQ(::openpty(&main_fd, &side_fd, nullptr, &raw, nullptr), 0);
  } else {
    EXPECT_EQ(::pipe(pipe_fds), 0);
    main_fd = pipe_fds[0];
    side_fd = pipe_fds[1];
  }
  ScopedEnv env;
  env.Set("VELDRIN_QUIET", quiet);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(side_fd, STDERR_FILENO);
  LockWaitOptions options;
  options.timeout = 2s;
  options.clock = &clock;
  [[maybe_unused]] auto status =
      WithInstallLock(path, "Tool", "install", []() -> util::Status { return {}; }, options);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(side_fd);
  std::string out = testing::ReadAll(main_fd);
  ::close(main_fd);
  return out;
}

TEST(LockWaitNotice, IsWrittenOnceOnATerminalUnlessQuiet) {
  EXPECT_EQ(WaitNoticeOutput(true, ""),
            "Waiting for veldrin process " + std::to_string(::getpid()) +
                " to finish; it holds the lock to install Tool.\n");
  EXPECT_EQ(WaitNoticeOutput(true, "1"), "");
  EXPECT_EQ(WaitNoticeOutput(false, ""), "");
}

}  // namespace
}  // namespace veldrin::provision
