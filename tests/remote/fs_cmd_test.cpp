/*
 * Tests the command line side of `veldrin fs`: which lines the tree refuses, and how the write
 * flags turn into FsWriteOptions. Both tests run words through a new command tree, which stays in
 * `root_` after the run so that the parsed flags can still be read from it.
 */
#include "remote/fs_cmd.h"

#include <gtest/gtest.h>

#include "fs_fixture.h"

namespace veldrin::remote {
namespace {

class FsCmdTest : public FsTest {
 protected:
  /// Runs `veldrin fs <words>` through the tree.
  util::Status Run(const std::vector<std::string>& words) {
    return RunFsTree(root_, out_, err_, words);
  }
  std::unique_ptr<cli::Command> root_;
};

// Giving a flag is what counts for the exclusive pairs, not its value: an empty `--content=` and a
// `--stdin=false` conflict just as filled ones do.
TEST_F(FsCmdTest, LinesTheTreeRefusesReachNeitherThePlatformNorAChannel) {
  const struct {
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {{"stat"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"stat", "i", "/a", "/b"}, "accepts between 1 and 2 arg(s), received 3"},
      {{"list"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"read", "a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
      {{"delete"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"move", "/a"}, "accepts between 2 and 3 arg(s), received 1"},
      {{"copy", "i", "/a", "/b", "/c"}, "accepts between 2 and 3 arg(s), received 4"},
      {{"search", "--pattern", "x"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"search", "/s"}, R"(required flag(s) "pattern" not set)"},
      {{"write", "/t", "--content", "x", "--file", "local"},
       "flags --content and --file cannot be used together"},
      {{"write", "/t", "--stdin", "--content="},
       "flags --content and --stdin cannot be used together"},
      {{"write", "/t", "--file", "a", "--stdin=false"},
       "flags --file and --stdin cannot be used together"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    auto status = Run(c.words);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), c.error);
  }
  // Run does not use the fake dial of Io(), so the platform's own request list is what shows that
  // no line got as far as the network.
  EXPECT_TRUE(platform_.Requests().empty());
}

// `atomic` is the plain flag value, true by default, and EffectiveAtomic() is what the write goes
// by. `--append` alone turns the effective value off while `atomic` stays true; with `--atomic`
// spelled out beside it, the effective value stays on.
TEST_F(FsCmdTest, WriteOptionsTellGivenFlagsFromDefaults) {
  const struct {
    std::vector<std::string> flags;
    bool content;
    bool atomic;
    bool effective_atomic;
    bool append_given;
    bool encoding_given;
  } cases[] = {
      {{}, false, true, true, false, false},
      {{"--content="}, true, true, true, false, false},
      {{"--atomic=false"}, false, false, false, false, false},
      {{"--append"}, false, true, false, true, false},
      {{"--append", "--atomic"}, false, true, true, true, false},
      {{"--encoding", "utf-8"}, false, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    std::vector<std::string> words = {"write", "i-1", "/t", "--file", "/nonexistent.test"};
    // Drops `--file` and its value, since the tree refuses them together with the `--content=`
    // that this case adds.
    if (c.content) words.pop_back(), words.pop_back();
    words.insert(words.end(), c.flags.begin(), c.flags.end());
    (void)Run(words);  // the run fails; its parsed flags are what is looked at
    cli::Command* write = root_->Lookup({"fs", "write"});
    ASSERT_NE(write, nullptr);
    const FsWriteOptions options = FsWriteOptionsOf(*write);
    EXPECT_EQ(options.content.has_value(), c.content);
    EXPECT_EQ(options.atomic, c.atomic);
    EXPECT_EQ(options.EffectiveAtomic(), c.effective_atomic);
    EXPECT_EQ(options.append_given, c.append_given);
    EXPECT_EQ(options.encoding_given, c.encoding_given);
    EXPECT_EQ(options.encoding, "utf-8");
    // Zero stands for a chunk size that was not given, and ResolveWriteChunkSize later falls back
    // to the environment or the default.
    EXPECT_EQ(options.chunk_size, 0);
  }
}

}  // namespace
}  // namespace veldrin::remote
