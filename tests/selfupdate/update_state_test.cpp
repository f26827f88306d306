/*
 * Pins where the update record and the upgrade lock live, how the record is written and read back,
 * and when a lock stops counting as held. Saving creates the folder, writes the JSON and swaps it
 * in by rename; loading returns the fields it could decode together with a status, so a caller can
 * get both an error and usable data. The lock tests date a lock file against the fake clock and
 * then wait on it, so waits of many minutes take no real time. Both halves work in the "state"
 * folder of the test's own directory.
 */
#include "selfupdate/update_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "fixture.h"
#include "platform/files.h"
#include "support/run_binary.h"

namespace veldrin::selfupdate {
namespace {

using namespace std::chrono_literals;
using testing::DeadPid;
using testing::ReadFile;

// Masks off the file type and keeps the permission bits: a regular file's 0100600 gives 0600. When
// stat fails the test is marked failed and the result is 0, as st starts out zeroed.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class UpdateStateTest : public SelfUpdateTest {};

// The first non-empty value wins, in the order of the name. The override is used as it stands,
// while the base and the cache folder get "veldrin" and the edition appended, which keeps editions
// apart.
TEST_F(UpdateStateTest, StateFolderComesFromTheOverrideTheBaseOrTheCacheFolder) {
  const struct {
    const char* name;
    std::string state_dir;
    std::string cache_base;
    std::string want;
  } cases[] = {
      {"override is the folder itself", "/x/state", "/y/base", "/x/state"},
      {"base folder replaces the cache folder", "", "/y/base", "/y/base/veldrin/test-edition"},
      {"the user's cache folder", "", "", dir_.Join("xdg-cache/veldrin/test-edition")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env;
    // All three variables are set in each row, some to the empty value, so that the settings of
    // the machine running the test cannot decide the result.
    env.Set(kUpdateStateDirVar, c.state_dir)
        .Set(kCacheDirVar, c.cache_base)
        .Set("XDG_CACHE_HOME", dir_.Join("xdg-cache"));
    EXPECT_EQ(DefaultUpdateStateDir(services_.build), c.want);
  }
  // With no folder set in the services, both paths follow the environment.
  services_.update.state_dir.clear();
  env_.Set(kUpdateStateDirVar, "/x/state");
  EXPECT_EQ(UpdateStatePath(services_), "/x/state/update-state.json");
  EXPECT_EQ(UpgradeLockPath(services_), "/x/state/upgrade.lock");
}

// Comparing the whole text pins the key order, the indent of two blanks and the final newline. The
// unset startedAt, pid and lastError do not appear.
TEST_F(UpdateStateTest, SavedStateIsIndentedOwnerOnlyAndLeavesEmptyFieldsOut) {
  UpdateState state;
  state.schema_version = 1;
  state.package_name = "@openveld/veldrin";
  state.current_version = "1.0.0";
  state.target_version = "1.1.0";
  state.phase = "checked";
  state.updated_at = "2027-01-15T08:00:00Z";
  state.last_check_at = "2027-01-15T08:00:01Z";
  state.registry = "https://registry.example.test";
  ASSERT_TRUE(SaveUpdateState(services_, state));

  EXPECT_EQ(ReadFile(UpdateStatePath(services_)),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"packageName\": \"@openveld/veldrin\",\n"
            "  \"currentVersion\": \"1.0.0\",\n"
            "  \"targetVersion\": \"1.1.0\",\n"
            "  \"phase\": \"checked\",\n"
            "  \"updatedAt\": \"2027-01-15T08:00:00Z\",\n"
            "  \"lastCheckAt\": \"2027-01-15T08:00:01Z\",\n"
            "  \"registry\": \"https://registry.example.test\"\n"
            "}\n");
  // The save made this folder itself, so the mode is the one it chose.
  EXPECT_EQ(ModeOf(UpdateStateDir(services_)), 0700u);
  EXPECT_EQ(ModeOf(UpdateStatePath(services_)), 0600u);

  const LoadedUpdateState loaded = LoadUpdateState(services_);
  ASSERT_TRUE(loaded.status) << loaded.status.error().Text();
  EXPECT_EQ(loaded.state.target_version, "1.1.0");
  EXPECT_EQ(loaded.state.last_check_at, "2027-01-15T08:00:01Z");
  EXPECT_EQ(loaded.state.pid, 0);
}

// A reader must see either the old record or the new one, not a half-written file.
TEST_F(UpdateStateTest, SavingReplacesTheFileWholeInOneRename) {
  UpdateState state;
  state.schema_version = 1;
  state.phase = "failed";
  ASSERT_TRUE(SaveUpdateState(services_, state));
  const auto before = platform::StatPath(UpdateStatePath(services_));
  ASSERT_TRUE(before);
  state.phase = "checked";
  state.started_at = "2027-01-01T00:00:00Z";
  state.pid = 42;
  ASSERT_TRUE(SaveUpdateState(services_, state));

  const auto after = platform::StatPath(UpdateStatePath(services_));
  ASSERT_TRUE(after);
  // Writing into the existing file would keep its inode; a new inode shows that another file was
  // renamed over it.
  EXPECT_NE(after->inode, before->inode);
  const std::string text = ReadFile(UpdateStatePath(services_));
  EXPECT_NE(text.find("\"phase\": \"checked\""), std::string::npos) << text;
  // Other writers' fields survive a round trip when they are set.
  EXPECT_NE(text.find("\"startedAt\": \"2027-01-01T00:00:00Z\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"pid\": 42"), std::string::npos) << text;
  // Nothing but the state file is left in the folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(UpdateStateDir(services_))) {
    ++entries;
  }
  // A temporary file left behind by the save would be a second entry.
  EXPECT_EQ(entries, 1u);
}

// A plain file in the folder's place makes creation fail for any user, which removed permissions
// would not do for root.
TEST_F(UpdateStateTest, SaveFailsWhenTheFolderCannotBeMade) {
  dir_.WriteFile("state", "a file where the folder belongs");
  const auto saved = SaveUpdateState(services_, UpdateState{});
  ASSERT_FALSE(saved);
  // The system's error, as it came.
  EXPECT_EQ(saved.error().Text(), "create folder " + dir_.Join("state") + ": Not a directory");
}

// An error does not mean an empty state. In the wrong-type row, decoding goes on past the bad pid
// and still fills in packageName, which stands after it. Callers have to look at the status as
// well as the fields.
TEST_F(UpdateStateTest, LoadGivesWhatCouldBeRead) {
  const struct {
    const char* name;
    const char* content;  // nullptr: no file
    bool ok;
    int64_t schema;
    const char* package;
    const char* error = "";  // the decoder's own words, nothing added
  } cases[] = {
      {"no file", nullptr, false, 0, ""},
      {"not JSON", "{\"schemaVersion\": 1,", false, 0, "", "unexpected end of JSON input"},
      {"not an object", "[1]", false, 0, "", "cannot read array as an update state"},
      {"wrong type keeps the other fields",
       R"({"schemaVersion": 1, "pid": "x", "packageName": "p"})", false, 1, "p",
       "field pid: cannot read string as a whole number"},
      {"unknown keys are ignored", R"({"schemaVersion": 1, "packageName": "p", "extra": [1]})",
       true, 1, "p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the row before; removing a folder that does not exist is no error.
    std::filesystem::remove_all(UpdateStateDir(services_));
    if (c.content != nullptr) dir_.WriteFile("state/update-state.json", c.content);
    const LoadedUpdateState loaded = LoadUpdateState(services_);
    EXPECT_EQ(static_cast<bool>(loaded.status), c.ok);
    EXPECT_EQ(loaded.state.schema_version, c.schema);
    EXPECT_EQ(loaded.state.package_name, c.package);
    // The error text for a missing file is not compared, just the fact that the load fails.
    if (!loaded.status && c.content != nullptr) {
      EXPECT_EQ(loaded.status.error().Text(), c.error);
    }
  }
}

class UpgradeLockTest : public SelfUpdateTest {
 protected:
  // A lock's age is read from its modification time, so the file is dated back from the fake wall
  // clock.
  void WriteLock(const std::string& content, std::chrono::seconds age) {
    const std::string path = dir_.WriteFile("state/upgrade.lock", content);
    EXPECT_TRUE(platform::SetModTime(path, clock_.WallNow() - age));
  }
  static std::string PidRecord(int64_t pid) { return "{\"pid\":" + std::to_string(pid) + "}"; }
};

// A lock is stale once its owner is gone or it has passed 20 minutes. A pid of 0 or an unreadable
// record names no owner to look for, so age alone decides. Such a lock, 60 seconds old, needs 19
// more minutes, and the wait ends half a second beyond that. The pid 1 << 40 must not be narrowed:
// its low 32 bits are 0, and it would then be waited on like pid 0.
TEST_F(UpgradeLockTest, StaleLocksAreRemovedAndHeldOnesWaitedOn) {
  const struct {
    const char* name;
    std::string content;  // empty: no lock file
    std::chrono::seconds age;
    bool stale;
    util::Duration waited;  // fake time that passes before the wait ends
  } cases[] = {
      {"no lock", "", 0s, false, 0s},
      {"21 minutes old, owner alive", PidRecord(::getpid()), 21min, true, 0s},
      {"owner gone", PidRecord(DeadPid()), 60s, true, 0s},
      {"pid beyond the system's range", PidRecord(1LL << 40), 60s, true, 0s},
      {"pid 0 waits until 20 minutes old", PidRecord(0), 60s, false, 19min + 500ms},
      {"unreadable record waits too", "not json", 60s, false, 19min + 500ms},
      {"live owner waits until 20 minutes old", PidRecord(::getpid()), 19min, false, 1min + 500ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(UpdateStateDir(services_));
    if (!c.content.empty()) WriteLock(c.content, c.age);
    EXPECT_EQ(UpgradeLockExists(services_), !c.content.empty());
    // Asked before the wait, which removes the lock. A missing lock is not stale.
    EXPECT_EQ(UpgradeLockIsStale(services_), c.stale);

    const auto start = clock_.Now();
    ASSERT_TRUE(WaitForUpgradeLock(util::Context(), services_));
    EXPECT_EQ(clock_.Now() - start, c.waited);
    EXPECT_FALSE(UpgradeLockExists(services_));
  }
}

// The owner is alive and the lock is new, so the cancelled context is what ends the wait. The lock
// still belongs to its owner and has to be left in place.
TEST_F(UpgradeLockTest, WaitEndsWithTheContext) {
  WriteLock(PidRecord(::getpid()), 0s);
  std::stop_source stop;
  stop.request_stop();
  const auto waited = WaitForUpgradeLock(util::Context(stop.get_token()), services_);
  ASSERT_FALSE(waited);
  // The context's own error, with nothing added.
  EXPECT_TRUE(waited.error().Is(util::ErrorKind::kCancelled));
  EXPECT_EQ(waited.error().Text(), "operation cancelled");
  EXPECT_TRUE(UpgradeLockExists(services_));
}

}  // namespace
}  // namespace veldrin::selfupdate
