#include "provision/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "test_helpers.h"

namespace veldrin::provision {
namespace {

using test::Entries;

using testing::ReadFile;
using testing::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(WriteFileAtomic, ZeroModesMeanTheDefaultsAndMissingFoldersAreMade) {
  TempDir dir;
  const mode_t old_mask = ::umask(0);
  const std::string target = dir.Join("a/b/c/file.json");
  ASSERT_TRUE(WriteFileAtomic(target, "one", 0, 0));
  EXPECT_EQ(ReadFile(target), "one");
  EXPECT_EQ(ModeOf(target), 0644u);
  EXPECT_EQ(ModeOf(dir.Join("a/b")), 0755u);

  const std::string explicit_target = dir.Join("x/file.json");
  ASSERT_TRUE(WriteFileAtomic(explicit_target, "two", 0600, 0700));
  EXPECT_EQ(ModeOf(explicit_target), 0600u);
  EXPECT_EQ(ModeOf(dir.Join("x")), 0700u);
  ::umask(old_mask);
}

TEST(WriteFileAtomic, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string target = dir.WriteFile("state.json", "old");
  ASSERT_TRUE(WriteFileAtomic(target, "new", 0644, 0755));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(WriteFileAtomic, AFailedRenameKeepsTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  // A folder with content where the file should go makes the final rename fail.
  const std::string target = dir.Join("sub/state.json");
  dir.WriteFile("sub/state.json/keep", "old");
  EXPECT_FALSE(WriteFileAtomic(target, "new", 0644, 0755));
  EXPECT_EQ(ReadFile(target + "/keep"), "old");
  EXPECT_EQ(Entries(dir.Join("sub")), std::vector<std::string>{"state.json"});
}

TEST(FileSHA256, HashesContentAndReportsAMissingFile) {
  TempDir dir;
  const struct {
    std::string content;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Larger than one read piece.
      {std::string(200000, 'a'), "2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.size());
    auto digest = FileSHA256(dir.WriteFile("f", c.content));
    ASSERT_TRUE(digest) << digest.error().Text();
    EXPECT_EQ(*digest, c.digest);
  }
  auto missing = FileSHA256(dir.Join("nope"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(util::ErrorKind::kNotFound));
  EXPECT_NE(missing.error().Text().find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace veldrin::provision
