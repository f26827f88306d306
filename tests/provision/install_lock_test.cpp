#include "provision/install_lock.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "platform/files.h"
#include "platform/system.h"
#include "support/fake_clock.h"
#include "support/processes.h"
#include "support/run_binary.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::provision {
namespace {

using namespace std::chrono_literals;
using testing::DeadPid;
using testing::FakeClock;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;

std::string Record(int64_t pid, const std::string& host) {
  return "{\"pid\":" + std::to_string(pid) + ",\"host\":\"" + host + "\",\"ts\":1}";
}

class InstallLockTest : public ::testing::Test {
 protected:
  // Files the test creates carry real times, so the fake clock starts at the real time.
  InstallLockTest() { clock_.SetWall(std::chrono::system_clock::now()); }

  std::string WriteLock(const std::string& content, std::chrono::seconds age) {
    const std::string path = dir_.WriteFile("vendor/install.lock", content);
    EXPECT_TRUE(platform::SetModTime(path, clock_.WallNow() - age));
    return path;
  }

  TempDir dir_;
  FakeClock clock_;
};

TEST_F(InstallLockTest, AFreePathIsLockedWithTheOwnersRecordAndThenHeld) {
  const std::string path = dir_.Join("new/folder/install.lock");
  auto lock = TryLock(path, clock_);
  ASSERT_TRUE(lock) << lock.error().Text();
  ASSERT_TRUE(*lock);
  EXPECT_EQ(lock->Path(), path);
  const std::regex shape(R"re(\{"pid":(\d+),"host":"([^"]*)","ts":(\d+)\})re");
  std::smatch m;
  const std::string content = ReadFile(path);
  ASSERT_TRUE(std::regex_match(content, m, shape)) << content;
  EXPECT_EQ(m[1].str(), std::to_string(::getpid()));
  EXPECT_EQ(m[2].str(), platform::HostName());
  EXPECT_EQ(m[3].str(), std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           clock_.WallNow().time_since_epoch())
                                           .count()));

  auto second = TryLock(path, clock_);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
}

TEST(LockRecordText, AHostNameThatIsNotUtf8IsRecordedWithReplacementCharacters) {
  const struct {
    const char* host;
    const char* want;
  } cases[] = {
      {"build-01", R"({"pid":42,"host":"build-01","ts":7})"},
      {"bad\xff\xfename", "{\"pid\":42,\"host\":\"bad\xef\xbf\xbd\xef\xbf\xbdname\",\"ts\":7}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(EncodeLockRecord({.pid = 42, .host = c.host, .ts = 7}), c.want);
  }
}

TEST_F(InstallLockTest, ALockRecordThatCannotBeReadGivesTheReadersOwnError) {
  const std::string path = dir_.Join("vendor/install.lock");
  const struct {
    const char* name;
    const char* content;  // nullptr: no file
    std::string error;
  } cases[] = {
      {"no file", nullptr, "open " + path + ": No such file or directory"},
      {"empty", "", "unexpected end of JSON input"},
      {"no object", "[1]", "the lock record is not a JSON object"},
      {"a pid of the wrong type", R"({"pid":"7"})",
       "field pid: cannot read string as a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.content != nullptr) WriteLock(c.content, 0s);
    const auto record = ReadLockRecord(path);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().Text(), c.error);
  }
  WriteLock(Record(7, "h"), 0s);
  const auto record = ReadLockRecord(path);
  ASSERT_TRUE(record) << record.error().Text();
  EXPECT_EQ(record->pid, 7);
  EXPECT_EQ(record->host, "h");
}

TEST_F(InstallLockTest, StaleRuleByAgeOwnerAndHost) {
  const std::string here = platform::HostName();
  const int alive = static_cast<int>(::getpid());
  const int dead = DeadPid();
  const struct {
    const char* name;
    std::string content;
    std::chrono::seconds age;
    bool stale;
  } cases[] = {
      {"live owner, 601 s old", Record(alive, here), 601s, true},
      {"live owner, 600 s old", Record(alive, here), 600s, false},
      {"empty file, young", "", 10s, false},
      {"empty file, 601 s old", "", 601s, true},
      {"pid 0", Record(0, here), 1s, true},
      {"exited owner on this host", Record(dead, here), 1s, true},
      {"exited owner, no host named", Record(dead, ""), 1s, true},
      {"live owner, no host named", Record(alive, ""), 1s, false},
      {"other host, exited pid", Record(dead, here + "-elsewhere"), 599s, false},
      {"other host, 601 s old", Record(dead, here + "-elsewhere"), 601s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteLock(c.content, c.age);
    EXPECT_EQ(LockIsStale(path, clock_), c.stale);
    auto lock = TryLock(path, clock_);
    ASSERT_TRUE(lock) << lock.error().Text();
    EXPECT_EQ(static_cast<bool>(*lock), c.stale);
  }
  EXPECT_FALSE(LockIsStale(dir_.Join("missing.lock"), clock_));
}

TEST_F(InstallLockTest, AZeroTimeOutMakesOneAttemptAndTellsTheWaiterOnce) {
  const std::string path = WriteLock("", 1s);
  std::vector<int> told;
  auto lock = AcquireLock(
      util::Context(), path, 0s, 200ms, [&](int pid) { told.push_back(pid); }, clock_);
  ASSERT_TRUE(lock);
  EXPECT_FALSE(*lock);
  EXPECT_EQ(told, std::vector<int>{0});  // an unreadable record gives 0
  EXPECT_TRUE(clock_.Sleeps().empty());
}

TEST_F(InstallLockTest, ALongWaitPollsAtTheIntervalAndTellsTheWaiterOnlyOnce) {
  const int me = static_cast<int>(::getpid());
  const std::string path = WriteLock(Record(me, platform::HostName()), 0s);
  std::vector<int> told;
  auto lock = AcquireLock(
      util::Context(), path, 180s, 200ms, [&](int pid) { told.push_back(pid); }, clock_);
  ASSERT_TRUE(lock);
  EXPECT_FALSE(*lock);
  EXPECT_EQ(told, std::vector<int>{me});
  const auto sleeps = clock_.Sleeps();
  EXPECT_EQ(sleeps.size(), 900u);
  for (auto d : sleeps) EXPECT_EQ(d, 200ms);
}

TEST_F(InstallLockTest, AnAttemptErrorEndsTheWaitAtOnce) {
  const std::string blocker = dir_.WriteFile("file", "x");
  auto lock = AcquireLock(util::Context(), blocker + "/install.lock", 180s, 200ms, nullptr, clock_);
  ASSERT_FALSE(lock);
  EXPECT_TRUE(clock_.Sleeps().empty());
  // The system's error as it came, with nothing added.
  EXPECT_EQ(lock.error().Text(), "create folder " + blocker + ": Not a directory");
}

TEST_F(InstallLockTest, ReleaseRemovesOnlyItsOwnFileAndMayBeRepeated) {
  const std::string path = dir_.Join("install.lock");
  {
    auto lock = TryLock(path, clock_);
    ASSERT_TRUE(lock && *lock);
    lock->Release();
    EXPECT_FALSE(std::filesystem::exists(path));
    lock->Release();
  }
  InstallLock absent;
  absent.Release();

  // A lock taken over after it went stale belongs to its new owner.
  auto lock = TryLock(path, clock_);
  ASSERT_TRUE(lock && *lock);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  dir_.WriteFile("install.lock", Record(12345, "another-host"));
  lock->Release();
  EXPECT_EQ(ReadFile(path), Record(12345, "another-host"));
}

TEST_F(InstallLockTest, RefreshRenewsTheFileTimeSoAgeDoesNotTakeItOver) {
  const std::string path = dir_.Join("install.lock");
  auto lock = TryLock(path, clock_);
  ASSERT_TRUE(lock && *lock);
  clock_.Advance(700s);
  ASSERT_TRUE(platform::SetModTime(path, clock_.WallNow() - 700s));
  lock->Refresh(clock_);
  EXPECT_FALSE(LockIsStale(path, clock_));
}

TEST(InstallLockProcesses, ASecondProcessWaitsUntilTheHolderReleases) {
  TempDir dir;
  const std::string path = dir.Join("vendor/install.lock");
  auto held = TryLock(path);
  ASSERT_TRUE(held && *held);

  int to_parent[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(to_parent[0]);
    auto lock = AcquireLock(util::Context(), path, 60s, 5ms, [&](int pid) {
      const std::string msg = "waiting " + std::to_string(pid) + "\n";
      [[maybe_unused]] auto n = ::write(to_parent[1], msg.data(), msg.size());
    });
    const char* msg = (lock && *lock) ? "acquired\n" : "failed\n";
    [[maybe_unused]] auto n = ::write(to_parent[1], msg, std::strlen(msg));
    if (lock && *lock) lock->Release();
    _exit(0);
  }
  ::close(to_parent[1]);
  auto read_line = [&] {
    std::string line;
    char c;
    while (::read(to_parent[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  };
  EXPECT_EQ(read_line(), "waiting " + std::to_string(::getpid()));
  held->Release();
  EXPECT_EQ(read_line(), "acquired");
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(to_parent[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists(path));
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
  auto status = WithInstallLock(
      util::Context(), path, "Tool", "install",
      [&]() -> util::Status {
        held_during_step = std::filesystem::exists(path);
        return util::Failf("step failed");
      },
      options_);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "step failed");
  EXPECT_TRUE(held_during_step);
  EXPECT_FALSE(std::filesystem::exists(path));

  EXPECT_THROW(WithInstallLock(
                   util::Context(), path, "Tool", "install",
                   []() -> util::Status { throw std::runtime_error("boom"); }, options_),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WithInstallLockTest, AHeldLockTimesOutWithoutRunningTheStep) {
  const std::string path = dir_.Join("install.lock");
  auto other = TryLock(path, clock_);
  ASSERT_TRUE(other && *other);
  bool ran = false;
  auto status = WithInstallLock(
      util::Context(), path, "Tool", "install",
      [&]() -> util::Status {
        ran = true;
        return {};
      },
      options_);
  ASSERT_FALSE(status);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(status.error().Is(util::ErrorKind::kTimeout));
  EXPECT_EQ(status.error().Text(), "install Tool: timed out waiting for the install lock " + path);
}

// Runs a wait for a lock held by this process with standard error on a terminal (or a pipe) and
// returns what was written there.
std::string WaitNoticeOutput(bool terminal, const std::string& quiet,
                             const std::string& quiet_var = "VELDRIN_QUIET") {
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
  env.Set(quiet_var, quiet);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(side_fd, STDERR_FILENO);
  LockWaitOptions options;
  options.timeout = 2s;
  options.clock = &clock;
  [[maybe_unused]] auto status = WithInstallLock(
      util::Context(), path, "Tool", "install", []() -> util::Status { return {}; }, options);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(side_fd);
  std::string out = testing::ReadAll(main_fd);
  ::close(main_fd);
  return out;
}

TEST(LockWaitNotice, IsWrittenOnceOnATerminalUnlessQuiet) {
  EXPECT_EQ(WaitNoticeOutput(true, ""), "Waiting for veldrin process " +
                                            std::to_string(::getpid()) +
                                            " to finish; it holds the lock to install Tool.\n");
  EXPECT_EQ(WaitNoticeOutput(true, "1"), "");
  EXPECT_EQ(WaitNoticeOutput(true, "1", kQuietLockWaitVar), "");
  EXPECT_NE(WaitNoticeOutput(true, "true", kQuietLockWaitVar), "");
  EXPECT_EQ(WaitNoticeOutput(false, ""), "");
}

}  // namespace
}  // namespace veldrin::provision

namespace veldrin::provision {
namespace {

TEST(RemoveVendorFolderLocked, WaitsForTheHolderAndNeverRemovesAFolderInUse) {
  TempDir dir;
  const std::string vendor = dir.Join("vendor/tool");
  const std::string lock_path = vendor + "/install.lock";
  dir.WriteFile("vendor/tool/node_modules/pkg/package.json", "{}");
  FakeClock clock;
  clock.SetWall(std::chrono::system_clock::now());
  {
    auto holder = TryLock(lock_path, clock);
    ASSERT_TRUE(holder && *holder);
    LockWaitOptions options;
    options.timeout = 1s;
    options.clock = &clock;
    auto status = RemoveVendorFolderLocked(util::Context(), vendor, lock_path, "Tool", options);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().Is(util::ErrorKind::kTimeout));
    EXPECT_EQ(ReadFile(dir.Join("vendor/tool/node_modules/pkg/package.json")), "{}");
  }
  ASSERT_TRUE(RemoveVendorFolderLocked(util::Context(), vendor, lock_path, "Tool"));
  EXPECT_FALSE(std::filesystem::exists(vendor));
  // Nothing there is no error, and leaves nothing behind.
  ASSERT_TRUE(RemoveVendorFolderLocked(util::Context(), vendor, lock_path, "Tool"));
  EXPECT_FALSE(std::filesystem::exists(vendor));
}

TEST(ClearFolderKeeping, RemovesEverythingButTheKeptEntry) {
  TempDir dir;
  dir.WriteFile("v/install.lock", "lock");
  dir.WriteFile("v/a/b/c", "x");
  dir.WriteFile("v/file", "y");
  ASSERT_TRUE(ClearFolderKeeping(dir.Join("v"), "install.lock"));
  EXPECT_EQ(testing::Entries(dir.Join("v")), std::vector<std::string>{"install.lock"});
  EXPECT_TRUE(ClearFolderKeeping(dir.Join("missing"), "install.lock"));
}

}  // namespace
}  // namespace veldrin::provision
