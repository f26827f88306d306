#include "installers/studio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "installer_fixture.h"
#include "installers/update_check.h"
#include "provision/consent.h"
#include "provision/layout.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace veldrin::installers {
namespace {

using testing::FakePlatform;
using testing::ReadFile;

// The answer typed in, through a pipe.
util::Result<bool> Answer(const std::string& typed) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  EXPECT_EQ(::write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ::close(fds[1]);
  testing::TempDir dir;
  const std::string shown = dir.Join("shown");
  FILE* out = std::fopen(shown.c_str(), "w");
  auto answer = ConfirmYesOn(fds[0], ::fileno(out), "Install?");
  std::fclose(out);
  ::close(fds[0]);
  EXPECT_EQ(ReadFile(shown), "Install? [y/N] ");
  return answer;
}

TEST(ConfirmYes, OnlyAYAloneIsYes) {
  const struct {
    const char* typed;
    bool yes;
  } cases[] = {
      {"y\n", true},    {"Y\n", true},  {" y \n", true}, {"y", true},
      {"yes\n", false}, {"n\n", false}, {"\n", false},   {"yy\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto answer = Answer(c.typed);
    ASSERT_TRUE(answer) << answer.error().Text();
    EXPECT_EQ(*answer, c.yes);
  }
  auto none = Answer("");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "Veldrin Studio: no answer: end of input");
}

class StudioTest : public InstallerTest {
 protected:
  std::string Vendor() const { return Base() + "/vendor/studio"; }
  std::string Entry() const { return Vendor() + "/node_modules/.bin/openveld-studio"; }
  void InstallingNpm() {
    FakeNpm(
        "mkdir -p \"$PREFIX/node_modules/openveld-studio\" \"$PREFIX/node_modules/.bin\"\n"
        "printf '{\"version\":\"1.3.0\"}' > \"$PREFIX/node_modules/openveld-studio/package.json\"\n"
        "printf '#!/bin/sh\\n' > \"$PREFIX/node_modules/.bin/openveld-studio\"\n");
  }
};

TEST_F(StudioTest, NoTerminalAndNoSwitchFailsWithThreeLinesAndInstallsNothing) {
  InstallingNpm();
  auto got = InstallManagedPackageLatest(util::Context());
  ASSERT_FALSE(got);
  const std::string text = got.error().Text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_TRUE(NpmRuns().empty());

  testing::ScopedEnv env;
  env.Set(provision::kAssumeYesVar, "1");
  got = InstallManagedPackageLatest(util::Context());
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, Entry());
  EXPECT_EQ(ManagedPackageInstalledVersion(), "1.3.0");
  ASSERT_EQ(NpmRuns().size(), 1u);
  EXPECT_TRUE(NpmRuns()[0].ends_with(" --registry=http://127.0.0.1:9 openveld-studio@latest"))
      << NpmRuns()[0];
  // Found afterwards without a question or a version check; the locked install runs every time.
  got = InstallManagedPackageLatest(util::Context());
  ASSERT_TRUE(got);
  EXPECT_EQ(NpmRuns().size(), 1u);
  ASSERT_TRUE(InstallManagedPackageLocked(util::Context(), "@latest"));
  EXPECT_EQ(NpmRuns().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(provision::ManagedPackageVendorFilePath()));
}

TEST_F(StudioTest, LocateTakesTheOverrideTheRecordTheEntryThenThePath) {
  EXPECT_EQ(LocateManagedPackageBinary(), "");
  const std::string on_path = OnPath("openveld-studio", "#!/bin/sh\n");
  EXPECT_EQ(LocateManagedPackageBinary(), on_path);
  EXPECT_FALSE(std::filesystem::exists(provision::ManagedPackageVendorFilePath()));

  home_.WriteFile("base/vendor/studio/node_modules/.bin/openveld-studio", "#!/bin/sh\n");
  EXPECT_EQ(LocateManagedPackageBinary(), Entry());
  EXPECT_EQ(ReadFile(provision::ManagedPackageVendorFilePath()), Entry());
  EXPECT_EQ(testing::ModeOf(Entry()), 0755u);

  // A record naming a deleted file goes, and the entry is found and recorded again.
  home_.WriteFile("base/vendor/studio/executable-path", " /gone/openveld-studio\n");
  EXPECT_EQ(LocateManagedPackageBinary(), Entry());
  EXPECT_EQ(ReadFile(provision::ManagedPackageVendorFilePath()), Entry());

  testing::ScopedEnv env;
  env.Set(kStudioBinVar, home_.Join("missing"));
  EXPECT_EQ(LocateManagedPackageBinary(), Entry());
  env.Set(kStudioBinVar, home_.path());
  EXPECT_EQ(LocateManagedPackageBinary(), home_.path());
}

TEST_F(StudioTest, TheEntryTestComparesCleanedPaths) {
  const struct {
    std::string path;
    bool entry;
  } cases[] = {
      {Entry(), true},
      {Vendor() + "//node_modules/./.bin/openveld-studio", true},
      {Vendor() + "/node_modules/x/../.bin/openveld-studio", true},
      {Vendor() + "/node_modules/.bin/other", true},
      {"/usr/bin/openveld-studio", false},
      {Vendor() + "/openveld-studio", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsManagedPackageBinEntry(c.path), c.entry);
  }
}

TEST_F(StudioTest, TheCheckUsesItsOwnStateAndTheSeamAddress) {
  EXPECT_EQ(std::string(kStudioLatestURL).size(), 49u);
  FakePlatform server;
  server.Route("GET", "/studio/latest.json",
               {{.status = 404, .body = "{}"}, {.body = R"({"version":"1.3.0"})"}});
  env_.Set(kStudioLatestUrlVar, server.base_url() + "/studio/latest.json");
  RunComponentUpdateCheck("1.2.3");
  UpdateCheckState state = LoadUpdateCheckState(provision::ManagedPackageStatePath());
  EXPECT_EQ(state.consecutive_failures, 1);
  EXPECT_EQ(state.latest_known, "");
  RunComponentUpdateCheck("1.2.3");
  state = LoadUpdateCheckState(provision::ManagedPackageStatePath());
  EXPECT_EQ(state.consecutive_failures, 0);
  EXPECT_EQ(state.latest_known, "1.3.0");
  EXPECT_FALSE(std::filesystem::exists(provision::ClaudeUpdateStatePath()));

  env_.Set(kStudioLatestUrlVar, "http://downloads.example.test/latest.json");
  auto refused = FetchLatestManagedPackageVersion(util::Context());
  ASSERT_FALSE(refused);
  EXPECT_EQ(server.Requests().size(), 2u);
}

}  // namespace
}  // namespace veldrin::installers
