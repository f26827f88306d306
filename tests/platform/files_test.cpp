#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::platform {
namespace {

using testing::Entries;
using testing::ModeOf;
using testing::ReadFile;
using testing::ScopedUmask;
using testing::TempDir;

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(MakeDir, GivesTheExactModeAndRefusesWhatIsThere) {
  TempDir dir;
  const ScopedUmask mask(077);
  ASSERT_TRUE(MakeDir(dir.Join("made"), 0755));
  EXPECT_EQ(ModeOf(dir.Join("made")), 0755u);

  dir.WriteFile("file", "x");
  const struct {
    const char* name;
    std::string path;
    util::ErrorKind kind;
    std::string text;
  } cases[] = {
      {"a folder", dir.Join("made"), util::ErrorKind::kAlreadyExists,
       "create folder " + dir.Join("made") + ": File exists"},
      {"a file", dir.Join("file"), util::ErrorKind::kAlreadyExists,
       "create folder " + dir.Join("file") + ": File exists"},
      {"no parent", dir.Join("no/such"), util::ErrorKind::kNotFound,
       "create folder " + dir.Join("no/such") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = MakeDir(c.path, 0700);
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().Is(c.kind));
    EXPECT_EQ(made.error().Text(), c.text);
  }
}

TEST(MakeDirs, ALinkCountsAsAFolderOnlyWhenFollowed) {
  TempDir dir;
  const ScopedUmask mask(077);
  ASSERT_EQ(::mkdir(dir.Join("real").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.Join("real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(dir.Join("real").c_str(), dir.Join("link").c_str()), 0);
  dir.WriteFile("plain", "x");
  const struct {
    const char* name;
    std::string path;
    FolderLinks links;
    std::string error;  // empty: made
  } cases[] = {
      {"new folders", dir.Join("n1/n2"), FolderLinks::kRefuse, ""},
      {"through a followed link", dir.Join("link/sub"), FolderLinks::kFollow, ""},
      {"through a refused link", dir.Join("link/other"), FolderLinks::kRefuse,
       "create folder " + dir.Join("link") + ": not a folder"},
      {"a file, following links", dir.Join("plain/sub"), FolderLinks::kFollow,
       "create folder " + dir.Join("plain") + ": Not a directory"},
      {"a file, refusing links", dir.Join("plain/sub"), FolderLinks::kRefuse,
       "create folder " + dir.Join("plain") + ": not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = MakeDirs(c.path, 0700, c.links);
    if (c.error.empty()) {
      ASSERT_TRUE(made) << made.error().Text();
      EXPECT_EQ(ModeOf(c.path), 0700u);
    } else {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().Text(), c.error);
    }
  }
  // Ancestors made on the way get the mode too; an existing folder keeps its own.
  EXPECT_EQ(ModeOf(dir.Join("n1")), 0700u);
  EXPECT_EQ(ModeOf(dir.Join("real")), 0755u);
  EXPECT_TRUE(Exists(dir.Join("real/sub")));
  EXPECT_TRUE(MakeDirs(dir.Join("real"), 0700));
}

TEST(RemoveFile, RemovesALinkNotItsTargetAndReportsAMissingFile) {
  TempDir dir;
  const std::string target = dir.WriteFile("target", "kept");
  ASSERT_EQ(::symlink(target.c_str(), dir.Join("link").c_str()), 0);
  ASSERT_TRUE(RemoveFile(dir.Join("link")));
  EXPECT_FALSE(Exists(dir.Join("link")));
  EXPECT_EQ(ReadFile(target), "kept");

  auto missing = RemoveFile(dir.Join("link"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(util::ErrorKind::kNotFound));
  EXPECT_EQ(missing.error().Text(), "remove " + dir.Join("link") + ": No such file or directory");
}

TEST(RemoveTree, RemovesEverythingBelowAndNothingALinkLeadsTo) {
  TempDir dir;
  dir.WriteFile("tree/a/b/file", "x");
  dir.WriteFile("tree/top", "x");
  const std::string outside = dir.WriteFile("outside/keep", "kept");
  ASSERT_EQ(::symlink(dir.Join("outside").c_str(), dir.Join("tree/a/link").c_str()), 0);
  ASSERT_TRUE(RemoveTree(dir.Join("tree")));
  EXPECT_FALSE(Exists(dir.Join("tree")));
  EXPECT_EQ(ReadFile(outside), "kept");
  EXPECT_TRUE(RemoveTree(dir.Join("tree"))) << "a missing path is no error";
}

TEST(Rename, ReplacesTheTargetAndReportsAMissingSource) {
  TempDir dir;
  const std::string from = dir.WriteFile("from", "new");
  const std::string to = dir.WriteFile("to", "old");
  ASSERT_TRUE(Rename(from, to));
  EXPECT_EQ(ReadFile(to), "new");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"to"});

  auto missing = Rename(from, to);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(util::ErrorKind::kNotFound));
  EXPECT_EQ(missing.error().Text(), "rename " + from + " to " + to + ": No such file or directory");
  EXPECT_EQ(ReadFile(to), "new");
}

TEST(ListDir, NamesEveryEntrySortedAndFailsOnWhatIsNoFolder) {
  TempDir dir;
  dir.WriteFile("list/b", "");
  dir.WriteFile("list/.hidden", "");
  dir.WriteFile("list/c/inner", "");
  dir.WriteFile("list/a", "");
  auto names = ListDir(dir.Join("list"));
  ASSERT_TRUE(names) << names.error().Text();
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a", "b", "c"}));
  ASSERT_TRUE(ListDir(dir.Join("list/c/../c")));

  auto missing = ListDir(dir.Join("none"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(util::ErrorKind::kNotFound));
  EXPECT_EQ(missing.error().Text(),
            "read folder " + dir.Join("none") + ": No such file or directory");
  auto file = ListDir(dir.Join("list/a"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Text(), "read folder " + dir.Join("list/a") + ": Not a directory");
}

TEST(ReadPrivateFile, ReadsOnlyARegularFileThatOnlyItsOwnerMayUse) {
  TempDir dir;
  const std::string file = dir.WriteFile("private", "secret");
  const std::string link = dir.Join("link");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(::mkdir(dir.Join("folder").c_str(), 0700), 0);
  const struct {
    const char* name;
    std::string path;
    mode_t mode;        // given to the file first
    std::string error;  // empty: read
    util::ErrorKind kind;
  } cases[] = {
      {"owner only", file, 0600, "", util::ErrorKind::kGeneric},
      {"owner read-only", file, 0400, "", util::ErrorKind::kGeneric},
      {"group-readable", file, 0640,
       "read " + file + ": others may access the file (mode 0640); it must be 0600",
       util::ErrorKind::kPermissionDenied},
      {"writable by others", file, 0602,
       "read " + file + ": others may access the file (mode 0602); it must be 0600",
       util::ErrorKind::kPermissionDenied},
      {"a link to an owner-only file", link, 0600,
       "read " + link + ": refusing a symbolic link in place of a token file",
       util::ErrorKind::kPermissionDenied},
      {"a folder", dir.Join("folder"), 0600, "read " + dir.Join("folder") + ": not a regular file",
       util::ErrorKind::kPermissionDenied},
      {"missing", dir.Join("none"), 0600,
       "read " + dir.Join("none") + ": No such file or directory", util::ErrorKind::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    auto data = ReadPrivateFile(c.path, "token file");
    if (c.error.empty()) {
      ASSERT_TRUE(data) << data.error().Text();
      EXPECT_EQ(*data, "secret");
    } else {
      ASSERT_FALSE(data);
      EXPECT_EQ(data.error().Text(), c.error);
      EXPECT_TRUE(data.error().Is(c.kind));
    }
  }
}

TEST(StatPath, LooksAtTheLinkItselfUnlessAskedToFollow) {
  TempDir dir;
  const std::string file = dir.WriteFile("file", "x");
  ASSERT_EQ(::symlink(file.c_str(), dir.Join("link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Join("none").c_str(), dir.Join("dangling").c_str()), 0);

  auto link = StatPath(dir.Join("link"));
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->is_symlink);
  EXPECT_FALSE(link->is_regular);
  auto through = StatFollowingLinks(dir.Join("link"));
  ASSERT_TRUE(through);
  EXPECT_FALSE(through->is_symlink);
  EXPECT_TRUE(through->is_regular);
  EXPECT_EQ(through->inode, StatPath(file)->inode);

  EXPECT_TRUE(StatPath(dir.Join("dangling")));
  auto dangling = StatFollowingLinks(dir.Join("dangling"));
  ASSERT_FALSE(dangling);
  EXPECT_TRUE(dangling.error().Is(util::ErrorKind::kNotFound));
}

TEST(StatDescriptor, TellsAFileAPipeAndADeviceApart) {
  TempDir dir;
  auto file = OpenForReading(dir.WriteFile("file", "four"));
  ASSERT_TRUE(file);
  auto device = OpenForReading("/dev/null");
  ASSERT_TRUE(device);
  const testing::TestPipe ends;

  auto regular = StatDescriptor(file->Get());
  ASSERT_TRUE(regular);
  EXPECT_TRUE(regular->is_regular);
  EXPECT_EQ(regular->size, 4);
  auto null = StatDescriptor(device->Get());
  ASSERT_TRUE(null);
  EXPECT_TRUE(null->is_char_device);
  EXPECT_FALSE(null->is_regular);
  auto pipe = StatDescriptor(ends.read_end.Get());
  ASSERT_TRUE(pipe);
  EXPECT_TRUE(pipe->is_fifo);
  EXPECT_FALSE(pipe->is_char_device);
  EXPECT_FALSE(StatDescriptor(-1));
}

TEST(ReadSome, ReadsWhatIsThereThenZeroAtTheEnd) {
  testing::TestPipe ends;
  ASSERT_TRUE(WriteAll(ends.write_end.Get(), "abc"));
  ASSERT_TRUE(ends.write_end.Close());
  char buf[2];
  std::string got;
  while (true) {
    auto n = ReadSome(ends.read_end.Get(), buf, sizeof(buf));
    ASSERT_TRUE(n) << n.error().Text();
    if (*n == 0) break;
    EXPECT_LE(*n, sizeof(buf));
    got.append(buf, *n);
  }
  EXPECT_EQ(got, "abc");

  auto bad = ReadSome(-1, buf, sizeof(buf));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "read: Bad file descriptor");
}

TEST(OpenForReading, ReadsFromTheStartAgainAfterASeekAndSaysWhatItCannotOpen) {
  TempDir dir;
  const std::string file = dir.WriteFile("file", "abcdef");
  EXPECT_EQ(StatFollowingLinks(file)->size, 6);
  auto fd = OpenForReading(file);
  ASSERT_TRUE(fd) << fd.error().Text();
  char buf[4];
  ASSERT_EQ(ReadSome(fd->Get(), buf, sizeof(buf)).value_or(0), 4u);
  ASSERT_TRUE(SeekToStart(fd->Get()));
  ASSERT_EQ(ReadSome(fd->Get(), buf, sizeof(buf)).value_or(0), 4u);
  EXPECT_EQ(std::string(buf, 4), "abcd");

  auto missing = OpenForReading(dir.Join("none"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "open " + dir.Join("none") + ": No such file or directory");
  // A pipe has no start to go back to.
  const testing::TestPipe ends;
  auto seek = SeekToStart(ends.read_end.Get());
  ASSERT_FALSE(seek);
  EXPECT_EQ(seek.error().Text(), "seek: Illegal seek");
}

}  // namespace
}  // namespace veldrin::platform
