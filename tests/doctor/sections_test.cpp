#include "doctor/sections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doctor/names.h"
#include "installers/claude.h"
#include "installers/opencode.h"
#include "platform/files.h"
#include "platform/host_names.h"
#include "provision/layout.h"
#include "report_row_printer.h"
#include "support/clean_env.h"

namespace veldrin::doctor {
namespace {

TEST(ExecutableTexts, NoteAPathOutsideTheVendorFolder) {
  const std::string vendor = "/home/u/.veldrin/vendor/claude";
  const struct {
    const char* name;
    std::string path;
    std::string shown;
  } cases[] = {
      {"nothing found", "", "not found"},
      {"in the vendor folder", vendor + "/node_modules/claude", vendor + "/node_modules/claude"},
      {"the folder itself", vendor, vendor},
      {"on the PATH", "/usr/local/bin/claude", "/usr/local/bin/claude (outside the vendor folder)"},
      {"other letter case", "/home/u/.veldrin/vendor/Claude/claude",
       "/home/u/.veldrin/vendor/Claude/claude (outside the vendor folder)"},
      {"shorter than the folder", "/home/u/.veldrin",
       "/home/u/.veldrin (outside the vendor folder)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClaudeExecutableText(c.path, vendor), c.shown);
  }

  const std::string oc_vendor = "/b/vendor/opencode";
  EXPECT_EQ(OpencodeExecutableText({"", "it is broken"}, oc_vendor), "not usable (it is broken)");
  EXPECT_EQ(OpencodeExecutableText({oc_vendor + "/bin/opencode", ""}, oc_vendor),
            oc_vendor + "/bin/opencode");
  EXPECT_EQ(OpencodeExecutableText({"/usr/bin/opencode", ""}, oc_vendor),
            "/usr/bin/opencode (outside the vendor folder)");
}

class SectionTest : public testing::CleanEnvTest {
 protected:
  SectionTest() {
    env_.Set("VELDRIN_HOME", home_.Join("base"));
    // Nothing on the search path: only what a test puts in place is found.
    env_.Set("PATH", home_.Join("empty-bin"));
  }
  ~SectionTest() override { installers::SetClaudePackageHook(nullptr); }
  std::string MakeExecutable(const std::string& name) {
    const std::string path = home_.WriteFile(name, "#!/bin/sh\nexit 0\n");
    EXPECT_TRUE(platform::SetMode(path, 0755));
    return path;
  }
};

TEST_F(SectionTest, ComponentExecutableNotes) {
  const std::string entry = provision::ManagedPackageVendorDir() + "/node_modules/.bin/any-name";
  const struct {
    const char* name;
    std::string path;
    std::string shown;
  } cases[] = {
      {"nothing found", "", "not found"},
      {"managed entry", entry, entry + " (managed install)"},
      {"a path elsewhere", "/usr/bin/studio", "/usr/bin/studio (found outside veldrin)"},
      {"a Windows path", "C:\\tools\\studio.cmd", "C:\\tools\\studio.cmd (found outside veldrin)"},
      {"a bare name", "studio", "studio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComponentExecutableText(c.path), c.shown);
  }
}

TEST_F(SectionTest, AgentsWithNothingInstalled) {
  env_.Set("VELDRIN_OPENCODE_EXTERNAL_BIN", home_.Join("missing/opencode"));
  const std::vector<ReportRow> want = {
      {"Claude vendor folder", provision::ClaudeVendorDir()},
      {"Claude package", ""},
      {"Claude version", "not installed"},
      {"Claude executable", "not found"},
      {"OpenCode vendor folder", provision::OpencodeVendorDir()},
      {"OpenCode pinned version", "1.17.7"},
      {"OpenCode version", "not installed"},
      {"OpenCode executable", "not usable (VELDRIN_OPENCODE_EXTERNAL_BIN names " +
                                  home_.Join("missing/opencode") + ", which cannot be found)"},
      {"Shared agent folder", provision::SharedVendorPath()},
  };
  EXPECT_EQ(ClaudeAgentSection().Rows(), want);
}

TEST_F(SectionTest, AgentsInstalledInTheVendorFolders) {
  installers::SetClaudePackageHook([] { return std::string("claude-pkg"); });
  const std::string base = "base/vendor/";
  home_.WriteFile(base + "claude/node_modules/claude-pkg/package.json", R"({"version":"2.1.0"})");
  const std::string claude = MakeExecutable(base + "claude/node_modules/@claude-native/claude-" +
                                            platform::PlatformWord() + "/claude");
  home_.WriteFile(base + "opencode/node_modules/opencode-ai/package.json",
                  R"({"version":"1.17.7"})");
  const std::string opencode =
      MakeExecutable(base + "opencode/node_modules/" +
                     installers::OpencodePlatformPackages().back() + "/bin/opencode");
  env_.Set("VELDRIN_OPENCODE_SKIP_EXTERNAL", "1");

  const std::vector<ReportRow> rows = ClaudeAgentSection().Rows();
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[1], (ReportRow{"Claude package", "claude-pkg"}));
  EXPECT_EQ(rows[2], (ReportRow{"Claude version", "2.1.0"}));
  EXPECT_EQ(rows[3], (ReportRow{"Claude executable", claude}));
  EXPECT_EQ(rows[6], (ReportRow{"OpenCode version", "1.17.7"}));
  EXPECT_EQ(rows[7], (ReportRow{"OpenCode executable", opencode}));
}

TEST_F(SectionTest, AgentsFoundOutsideTheVendorFolders) {
  const std::string claude = MakeExecutable("tools/claude");
  const std::string opencode = MakeExecutable("tools/opencode");
  env_.Set("VELDRIN_CLAUDE_BIN", claude);
  env_.Set("VELDRIN_OPENCODE_EXTERNAL_BIN", opencode);
  const std::vector<ReportRow> rows = ClaudeAgentSection().Rows();
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[3], (ReportRow{"Claude executable", claude + " (outside the vendor folder)"}));
  EXPECT_EQ(rows[7], (ReportRow{"OpenCode executable", opencode + " (outside the vendor folder)"}));
}

TEST_F(SectionTest, ComponentRows) {
  const std::vector<ReportRow> none = {
      {"Studio vendor folder", provision::ManagedPackageVendorDir()},
      {"Studio package", "openveld-studio"},
      {"Studio install", "npm, into the vendor folder"},
      {"Studio version", "not installed"},
      {"Studio executable", "not found"},
  };
  EXPECT_EQ(ManagedPackageSection().Rows(), none);

  const std::string vendor = provision::ManagedPackageVendorDir().substr(home_.path().size() + 1);
  home_.WriteFile(vendor + "/node_modules/openveld-studio/package.json", R"({"version":"0.4.2"})");
  const std::string entry = MakeExecutable(vendor + "/node_modules/.bin/openveld-studio");
  std::vector<ReportRow> rows = ManagedPackageSection().Rows();
  EXPECT_EQ(rows[3], (ReportRow{"Studio version", "0.4.2"}));
  EXPECT_EQ(rows[4], (ReportRow{"Studio executable", entry + " (managed install)"}));

  const std::string other = MakeExecutable("tools/studio");
  env_.Set("VELDRIN_STUDIO_BIN", other);
  rows = ManagedPackageSection().Rows();
  EXPECT_EQ(rows[4], (ReportRow{"Studio executable", other + " (found outside veldrin)"}));
}

TEST(HostTexts, RegistrySwitch) {
  EXPECT_EQ(RegistrySwitchText(true), "enabled");
  EXPECT_EQ(RegistrySwitchText(false), "disabled");
  EXPECT_EQ(RegistrySwitchText(util::Failf("open key: access denied")),
            "unknown (open key: access denied)");
}

TEST(HostTexts, CodePages) {
  const struct {
    util::Result<uint32_t> page;
    const char* shown;
  } cases[] = {
      {936u, "936 (Simplified Chinese, GBK)"},
      {437u, "437 (US, OEM)"},
      {1252u, "1252 (Western European)"},
      {65001u, "65001 (UTF-8)"},
      {850u, "850 (other)"},
      {util::Failf("no console"), "unknown (no console)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(CodePageText(c.page), c.shown);
  }
}

TEST(HostTexts, HomeFolderAndNpm) {
  EXPECT_EQ(HomeFolderText(std::string("/home/u")), "/home/u (ok)");
  EXPECT_EQ(HomeFolderText(std::string("/home/u/OneDrive/me")),
            "/home/u/OneDrive/me (inside a synced folder: installs may be slow)");
  EXPECT_EQ(HomeFolderText(util::Failf("no home")), "unknown (no home)");
  EXPECT_EQ(NpmCommandText({"npm.cmd", "default"}), "npm.cmd (from default)");
}

TEST_F(SectionTest, HostRowsOnThisSystem) {
  const std::vector<ReportRow> want = {
      {"Long paths", "disabled"},
      {"Console code page", "65001 (UTF-8)"},
      {"Home folder", home_.path() + " (ok)"},
      {"npm command", "npm (from default)"},
  };
  EXPECT_EQ(NodeSection().Rows(), want);
  env_.Set("VELDRIN_NPM", "/opt/node/bin/npm");
  EXPECT_EQ(NodeSection().Rows()[3],
            (ReportRow{"npm command", "/opt/node/bin/npm (from VELDRIN_NPM)"}));
}

TEST(DoctorSections, BuiltOnceInReportOrder) {
  const auto& sections = DoctorSections();
  EXPECT_EQ(&DoctorSections(), &sections);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_NE(dynamic_cast<const ClaudeAgentSection*>(sections[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<const ManagedPackageSection*>(sections[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<const NodeSection*>(sections[2].get()), nullptr);
}

}  // namespace
}  // namespace veldrin::doctor
