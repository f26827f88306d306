#include "provision/layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::provision {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

std::vector<std::string> AllPaths() {
  std::vector<std::string> paths = {
      BaseDir(),
      ClaudeVendorDir(),
      ClaudeLockPath(),
      ClaudeUpdateStatePath(),
      ClaudeVendorFilePath(),
      ClaudeStatePath(),
      OpencodeVendorDir(),
      OpencodeLockPath(),
      OpencodeVendorFilePath(),
      OpencodeStatePath(),
      SharedVendorPath(),
      ManagedPackageVendorDir(),
      ManagedPackageLockPath(),
      ManagedPackageStatePath(),
      ManagedPackageVendorFilePath(),
  };
  for (const auto& dir : VendorRootDir()) paths.push_back(dir);
  return paths;
}

TEST(CleanPath, FollowsTheLexicalRules) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "."},       {"/", "/"},      {"a//b/", "a/b"},  {"./a/./b", "a/b"},
      {"a/../b", "b"}, {"/../a", "/a"}, {"../a/..", ".."}, {"/x/y/../../..", "/"},
      {"a/b/..", "a"}, {"a/..", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.out);
  }
}

TEST(Layout, EveryPathLiesUnderTheOverrideAndIsDistinct) {
  TempDir home;
  ScopedEnv env;
  env.Set("HOME", home.path()).Set("VELDRIN_HOME", "/srv/veldrin-base/");
  EXPECT_EQ(BaseDir(), "/srv/veldrin-base/");  // used unchanged
  const auto paths = AllPaths();
  for (const auto& p : paths) {
    SCOPED_TRACE(p);
    EXPECT_EQ(p.rfind("/srv/veldrin-base", 0), 0u);
    EXPECT_EQ(p.find("//"), std::string::npos);
  }
  EXPECT_EQ(std::set<std::string>(paths.begin() + 1, paths.end()).size(), paths.size() - 1);
  EXPECT_EQ(ClaudeVendorDir(), "/srv/veldrin-base/vendor/claude");
  EXPECT_EQ(OpencodeVendorDir(), "/srv/veldrin-base/vendor/opencode");
}

TEST(Layout, AnEmptyOverrideFallsBackToTheHomeFolder) {
  ScopedEnv env;
  env.Set("HOME", "/home/tester").Set("VELDRIN_HOME", "");
  EXPECT_EQ(BaseDir(), "/home/tester/.veldrin");
  EXPECT_EQ(ManagedPackageLockPath(), "/home/tester/.veldrin/vendor/studio/install.lock");
}

TEST(Layout, MarkersShareTheStateFolderOutsideEveryVendorFolder) {
  ScopedEnv env;
  env.Set("VELDRIN_HOME", "/b");
  const auto parent = [](const std::string& p) {
    return std::filesystem::path(p).parent_path().string();
  };
  EXPECT_EQ(parent(ClaudeStatePath()), "/b/state");
  EXPECT_EQ(parent(OpencodeStatePath()), "/b/state");
  for (const auto& vendor : {ClaudeVendorDir(), OpencodeVendorDir(), ManagedPackageVendorDir()}) {
    EXPECT_NE(ClaudeStatePath().rfind(vendor, 0), 0u);
    EXPECT_NE(OpencodeStatePath().rfind(vendor, 0), 0u);
  }
  EXPECT_EQ(parent(ClaudeLockPath()), ClaudeVendorDir());
  EXPECT_EQ(parent(OpencodeLockPath()), OpencodeVendorDir());
  EXPECT_EQ(parent(ManagedPackageLockPath()), ManagedPackageVendorDir());
  EXPECT_EQ(std::set<std::string>({ClaudeLockPath(), OpencodeLockPath(), ManagedPackageLockPath()})
                .size(),
            3u);
}

TEST(Layout, LogDirIsCreatedOwnerOnlyAndReturnedEvenWhenItCannotBe) {
  TempDir base;
  ScopedEnv env;
  env.Set("VELDRIN_HOME", base.path());
  const std::string first = LogDir();
  EXPECT_EQ(first, base.Join("logs"));
  EXPECT_EQ(LogDir(), first);
  struct stat st;
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string file = base.WriteFile("plain-file", "x");
  env.Set("VELDRIN_HOME", file);
  EXPECT_EQ(LogDir(), file + "/logs");
}

}  // namespace
}  // namespace veldrin::provision
