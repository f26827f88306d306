#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::platform {
namespace {

using testing::Entries;
using testing::ModeOf;
using testing::ReadFile;
using testing::TempDir;

TEST(WriteFileAtomic, ModesAreExactUnlessTheUmaskAppliesAndFoldersAreMadeUnlessTheirModeIsZero) {
  TempDir dir;
  // A narrow umask: the modes asked for must still be what the files get, unless it is to apply.
  const testing::ScopedUmask mask(077);
  const struct {
    const char* name;
    std::string target;
    AtomicWriteOptions options;
    std::string folder;  // a folder the write makes
    mode_t file_mode;
    mode_t folder_mode;
  } cases[] = {
      {"defaults", dir.Join("a/b/c/file.json"), {}, dir.Join("a/b"), 0644, 0755},
      {"owner only",
       dir.Join("x/file.json"),
       {.file_mode = 0600, .dir_mode = 0700},
       dir.Join("x"),
       0600,
       0700},
      {"the umask narrows the file when asked to",
       dir.Join("y/file.json"),
       {.file_mode = 0666, .dir_mode = 0750, .umask_applies = true},
       dir.Join("y"),
       0600,
       0750},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileAtomic(c.target, "one", c.options));
    EXPECT_EQ(ReadFile(c.target), "one");
    EXPECT_EQ(ModeOf(c.target), c.file_mode);
    EXPECT_EQ(ModeOf(c.folder), c.folder_mode);
  }
  auto no_folders = WriteFileAtomic(dir.Join("none/file.json"), "one", {.dir_mode = 0});
  ASSERT_FALSE(no_folders);
  EXPECT_TRUE(no_folders.error().Is(util::ErrorKind::kNotFound)) << no_folders.error().Text();
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"a", "x", "y"}));
}

TEST(AtomicFileWriter, TheTargetChangesOnlyWhenTheWriterCommits) {
  TempDir dir;
  const std::string target = dir.WriteFile("data.bin", "old");
  {
    auto dropped = AtomicFileWriter::Create(target);
    ASSERT_TRUE(dropped) << dropped.error().Text();
    ASSERT_TRUE(dropped->Write("half of the new"));
    EXPECT_EQ(Entries(dir.path()).size(), 2u);
    EXPECT_EQ(ReadFile(target), "old");
  }
  // Dropped without a commit: the temporary file is gone and the target untouched.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"data.bin"});
  EXPECT_EQ(ReadFile(target), "old");

  auto writer = AtomicFileWriter::Create(target);
  ASSERT_TRUE(writer) << writer.error().Text();
  ASSERT_TRUE(writer->Write("new "));
  ASSERT_TRUE(writer->Write("content"));
  ASSERT_TRUE(writer->Commit());
  EXPECT_EQ(ReadFile(target), "new content");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"data.bin"});
  EXPECT_FALSE(writer->Write("more"));
  EXPECT_FALSE(writer->Commit());
}

TEST(WriteFileAtomic, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string target = dir.WriteFile("state.json", "old");
  ASSERT_TRUE(WriteFileAtomic(target, "new"));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(WriteFileAtomic, AFailedRenameKeepsTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  // A folder with content where the file should go makes the final rename fail.
  const std::string target = dir.Join("sub/state.json");
  dir.WriteFile("sub/state.json/keep", "old");
  EXPECT_FALSE(WriteFileAtomic(target, "new"));
  EXPECT_EQ(ReadFile(target + "/keep"), "old");
  EXPECT_EQ(Entries(dir.Join("sub")), std::vector<std::string>{"state.json"});
}

}  // namespace
}  // namespace veldrin::platform
