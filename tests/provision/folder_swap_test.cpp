/*
 * Tests two halves of replacing an installed folder: clearing what earlier installs left behind,
 * and renaming a finished staging folder into place. The cleanup tests build folders with chosen
 * ages against a fake clock and compare what is left in the parent folder. The swap tests pass
 * their own rename function to fail at a chosen step. In both halves the complete folder listing
 * is checked, so a forgotten leftover fails the test.
 */
#include "provision/folder_swap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/fake_clock.h"
#include "support/processes.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace veldrin::provision {
namespace {

using namespace std::chrono_literals;
using testing::Entries;
using testing::FakeClock;
using testing::ReadFile;
using testing::TempDir;

class LeftoversTest : public ::testing::Test {
 protected:
  // The fake clock starts at the real time because WritePidMarker leaves a file with a real
  // timestamp, which MarkerRecent must see as new.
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
    // The folder's time must be set last, since creating node_modules or the marker inside it
    // updates that time and would undo the age.
    ASSERT_TRUE(platform::SetModTime(path, clock_.WallNow() - age));
  }

  TempDir dir_;
  FakeClock clock_;
};

TEST_F(LeftoversTest, OldFoldersGoAndFoldersInUseOrRecentStay) {
  const std::string me = std::to_string(::getpid());
  // The installed folder itself stays, however old it is.
  Make("tool", 60min);
  Make("tool-staging-1", 25min, "999999", 120min);  // another process, marker 2 h old: in use
  Make("tool-staging-2", 25min, "999999", 420min);  // marker 7 h old: abandoned
  Make("tool-staging-3", 25min);                    // no marker
  Make("tool-staging-4", 25min, "not a pid", 1min);
  Make("tool-staging-5", 25min, me, 420min);  // this process
  Make("tool-staging-6", 10min);              // too young to judge
  Make("tool-staging-7", 25min, "0", 1min);
  // These two bracket the limit for folders set aside by a swap: 19 minutes is kept, 21 is
  // removed.
  Make("tool.old-100", 19min);
  Make("tool.old-200", 21min);
  // Old enough to go, but it belongs to another tool's name, so this cleanup leaves it.
  Make("other.old-300", 60min);
  CleanInstallLeftovers(dir_.path(), "tool-staging-", "tool", StagingRule::kMarkerRecent, clock_);
  EXPECT_EQ(Entries(dir_.path()),
            (std::vector<std::string>{"other.old-300", "tool", "tool-staging-1", "tool-staging-5",
                                      "tool-staging-6", "tool.old-100"}));
  // A parent folder that does not exist is no problem: the call simply returns.
  CleanInstallLeftovers(dir_.Join("missing"), "tool-staging-", "tool", StagingRule::kMarkerRecent,
                        clock_);
}

TEST_F(LeftoversTest, EachRuleSparesTheStagingFoldersItFindsInUse) {
  const std::string me = std::to_string(::getpid());
  // The parent process serves as an owner that is surely running but is not this process.
  const std::string live = std::to_string(::getppid());
  const std::string dead = std::to_string(testing::DeadPid());
  // Under kMarkerRecent another process's marker protects its folder at 2 hours but not at 7, even
  // if the owner runs. Under kOwnerAlive the age does not matter. This process's own folder is
  // kept by both. Pids of 0 and below must be turned down before any signal check, because kill
  // takes them to mean groups of processes and could report them as alive.
  const struct {
    const char* name;
    std::string marker;  // empty: none
    std::chrono::minutes marker_age;
    bool kept_by_marker_age;
    bool kept_by_owner;
  } cases[] = {
      {"a running owner, marker 2 h old", live, 120min, true, true},
      {"a running owner, marker 7 h old", live, 420min, false, true},
      {"an owner that is gone, marker fresh", dead, 1min, true, false},
      {"an owner that is gone, marker 7 h old", dead, 420min, false, false},
      {"this process, marker 7 h old", me, 420min, true, true},
      {"no marker", "", 0min, false, false},
      {"a marker that is no pid", "not a pid", 1min, false, false},
      {"pid 0", "0", 1min, false, false},
      {"a negative pid", "-1", 1min, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const StagingRule rule : {StagingRule::kMarkerRecent, StagingRule::kOwnerAlive}) {
      const bool kept = rule == StagingRule::kMarkerRecent ? c.kept_by_marker_age : c.kept_by_owner;
      // At 25 minutes the folder is past the age at which it is spared for being young, so the
      // marker alone decides.
      Make("tool-staging-1", 25min, c.marker, c.marker_age);
      CleanInstallLeftovers(dir_.path(), "tool-staging-", "tool", rule, clock_);
      EXPECT_EQ(Entries(dir_.path()),
                kept ? std::vector<std::string>{"tool-staging-1"} : std::vector<std::string>{})
          << (rule == StagingRule::kMarkerRecent ? "by marker age" : "by owner");
      // A folder that was kept must go before the next round, or its marker would still be there
      // in the case that has none.
      std::filesystem::remove_all(dir_.Join("tool-staging-1"));
    }
  }
}

TEST_F(LeftoversTest, ThePidMarkerHoldsThisProcessOwnerOnly) {
  std::filesystem::create_directories(dir_.Join("staging"));
  ASSERT_TRUE(WritePidMarker(dir_.Join("staging")));
  const std::string marker = dir_.Join(std::string("staging/") + kPidMarkerName);
  EXPECT_EQ(ReadFile(marker), std::to_string(::getpid()));
  // The mask keeps the nine permission bits, so this demands exactly 0600.
  EXPECT_EQ(std::filesystem::status(marker).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(StagingInUse(dir_.Join("staging"), clock_));
  EXPECT_TRUE(StagingOwnerAlive(dir_.Join("staging")));
  EXPECT_FALSE(StagingOwnerAlive(dir_.Join("missing")));
  EXPECT_TRUE(MarkerRecent(dir_.Join("staging"), clock_));
  EXPECT_FALSE(MarkerRecent(dir_.Join("missing"), clock_));
  // The parent of this path is a plain file, so the write fails whatever rights the user has.
  EXPECT_FALSE(WritePidMarker(dir_.WriteFile("a-file", "") + "/sub"));
}

class SwapTest : public ::testing::Test {
 protected:
  // Staging sits beside the target, so both are on one file system and a rename can move it.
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
  // This file exists only in the earlier folder; its absence afterwards shows that the folder was
  // replaced, not merged.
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
  // With a target present, the first rename moves tool aside and the second moves staging to tool.
  // Only the second fails here; the third, which puts the earlier folder back, goes through to the
  // real rename.
  RenameFn failing_second = [&](const std::string& from, const std::string& to) -> util::Status {
    if (++calls == 2) return util::Failf("rename {} to {}: injected", from, to);
    if (calls == 1) aside = to;
    return platform::Rename(from, to);
  };
  auto swapped = SwapIntoPlace(Staging("2"), dir_.Join("tool"), failing_second);
  ASSERT_FALSE(swapped);
  EXPECT_NE(swapped.error().Text().find("injected"), std::string::npos);
  // The name set aside has the form that CleanInstallLeftovers looks for, so a swap that was cut
  // off can be cleared up later.
  EXPECT_EQ(aside.rfind(dir_.Join("tool.old-"), 0), 0u);
  EXPECT_EQ(ReadFile(dir_.Join("tool/version")), "1");
  // The staging folder is removed on failure too, so the caller has to build it again before
  // another try.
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

}  // namespace
}  // namespace veldrin::provision
