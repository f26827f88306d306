#include "provision/tool_finder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "platform/host_names.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::provision {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

std::string MakeExecutable(const TempDir& dir, const std::string& name) {
  return testing::WriteScript(dir, name, "exit 0\n");
}

TEST(WellKnownToolDirs, RowsFollowTheirVariablesInOrder) {
  std::map<std::string, std::string> vars = {
      {"APPDATA", "C:/Users/u/AppData/Roaming"},
      {"LOCALAPPDATA", "C:/Users/u/AppData/Local/"},
      {"USERPROFILE", "C:/Users/u"},
      {"ProgramFiles", "C:/Program Files"},
      {"ProgramFiles(x86)", ""},
      {"ProgramW6432", "C:/PF64"},
      {"ProgramData", "C:/ProgramData"},
  };
  auto lookup = [&](const std::string& name) { return vars.count(name) ? vars[name] : ""; };
  EXPECT_EQ(WellKnownToolDirsFrom(lookup), (std::vector<std::string>{
                                               "C:/Users/u/AppData/Roaming/npm",
                                               "C:/Users/u/AppData/Local/Programs/nodejs",
                                               "C:/Users/u/AppData/Local/Volta/bin",
                                               "C:/Users/u/AppData/Local/Microsoft/WinGet/Links",
                                               "C:/Users/u/.bun/bin",
                                               "C:/Users/u/.cargo/bin",
                                               "C:/Users/u/.deno/bin",
                                               "C:/Users/u/scoop/shims",
                                               "C:/Users/u/scoop/apps/nodejs/current",
                                               "C:/Program Files/nodejs",
                                               "C:/PF64/nodejs",
                                               "C:/ProgramData/chocolatey/bin",
                                           }));
  vars["APPDATA"] = "";
  vars["LOCALAPPDATA"] = "";
  const auto without = WellKnownToolDirsFrom(lookup);
  ASSERT_FALSE(without.empty());
  EXPECT_EQ(without.front(), "C:/Users/u/.bun/bin");
}

TEST(WellKnownToolDirs, UseThisSystemsCounterpartsOfTheFolderVariables) {
  ScopedEnv env;
  env.Set("HOME", "/home/u").Set("XDG_CONFIG_HOME", "/home/u/.config").Unset("XDG_DATA_HOME");
  const auto dirs = WellKnownToolDirs();
  ASSERT_GE(dirs.size(), 2u);
  EXPECT_EQ(dirs[0], "/home/u/.config/npm");
  EXPECT_EQ(dirs[1], "/home/u/.bun/bin");
}

TEST(FindInDirs, FolderOrderFirstThenSuffixOrderAndFoldersAreSkipped) {
  TempDir a, b;
  const auto& windows = platform::WindowsExecutableSuffixes();
  a.WriteFile("npm", "");
  a.WriteFile("npm.cmd", "");
  EXPECT_EQ(FindInDirs("npm", {a.path()}, windows), a.Join("npm.cmd"));
  EXPECT_EQ(FindInDirs("npm", {a.path()}, platform::ExecutableSuffixes()), a.Join("npm"));
  b.WriteFile("node.exe/inside", "");  // a folder named like a candidate
  b.WriteFile("node", "");
  EXPECT_EQ(FindInDirs("node", {b.path()}, windows), b.Join("node"));
  a.WriteFile("node.bat", "");
  EXPECT_EQ(FindInDirs("node", {a.path(), b.path()}, windows), a.Join("node.bat"));
  EXPECT_EQ(FindInDirs("node", {b.path(), a.path()}, windows), b.Join("node"));
  EXPECT_EQ(FindInDirs("absent", {a.path(), b.path()}, windows), "");
}

TEST(FindTool, PrefersThePathAndNeverSearchesRelativeEntries) {
  TempDir bin, home, work;
  MakeExecutable(bin, "vtool");
  std::filesystem::create_directories(home.Join(".bun/bin"));
  MakeExecutable(home, ".bun/bin/vtool");
  MakeExecutable(home, ".bun/bin/onlybun");
  MakeExecutable(work, "cwdtool");
  ScopedEnv env;
  env.Set("PATH", bin.path() + "::.:relative")
      .Set("HOME", home.path())
      .Unset("XDG_CONFIG_HOME")
      .Unset("XDG_DATA_HOME");
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(work.path());

  auto on_path = FindTool("vtool");
  ASSERT_TRUE(on_path) << on_path.error().Text();
  EXPECT_EQ(on_path->path, bin.Join("vtool"));
  EXPECT_EQ(on_path->source, "process PATH");

  auto well_known = FindTool("onlybun");
  ASSERT_TRUE(well_known) << well_known.error().Text();
  EXPECT_EQ(well_known->path, home.Join(".bun/bin/onlybun"));
  EXPECT_EQ(well_known->source, "well-known install dir");

  auto in_cwd = FindTool("cwdtool");
  std::filesystem::current_path(old_cwd);
  ASSERT_FALSE(in_cwd);
  EXPECT_TRUE(in_cwd.error().Is(util::ErrorKind::kNotFound));
  EXPECT_EQ(in_cwd.error().Text(),
            "look for cwdtool on PATH: cwdtool: executable file not found in $PATH\n"
            "cwdtool: not found in the well-known install folders");

  auto empty = FindTool("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "find tool: empty name");
}

}  // namespace
}  // namespace veldrin::provision
