#include "installers/opencode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "installer_fixture.h"
#include "installers/version_probe.h"
#include "provision/consent.h"
#include "provision/layout.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace veldrin::installers {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;

struct PinHookReset {
  ~PinHookReset() { SetOpencodePinnedVersionHook(nullptr); }
};

TEST(OpencodeVersions, TheVersionWordAndThePinRule) {
  PinHookReset reset;
  SetOpencodePinnedVersionHook(nullptr);
  const struct {
    const char* output;
    const char* token;
    bool accepted;
  } cases[] = {
      {"opencode 1.17.7\n", "1.17.7", true},
      {"v1.18.0", "1.18.0", true},
      {"1.17.10", "1.17.10", true},
      {"1.17.6", "1.17.6", false},
      {"1.17", "1.17", false},
      {"2.0.0", "2.0.0", false},
      {"0.9.9", "0.9.9", false},
      {"1.17.7-beta.1", "1.17.7-beta.1", true},
      {"1.17.7+build.5", "1.17.7+build.5", true},
      {"1.17.7.1", "1.17.7.1", false},
      {"1.2a", "1.2a", false},
      {"version 1.x 17 then 1.20.0", "1.20.0", true},
      {"\n  tool\n  build v1.17.9 (abc)\n", "1.17.9", true},
      {"no version here", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string token = ExtractVersionToken(c.output);
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(SatisfiesPinnedVersion(token), c.accepted);
  }
  EXPECT_EQ(ParseVersionTriple("1.17"), (VersionTriple{1, 17, 0}));
  EXPECT_EQ(ParseVersionTriple("3.4.5-rc+b"), (VersionTriple{3, 4, 5}));
  EXPECT_FALSE(ParseVersionTriple("17").Valid());
  EXPECT_FALSE(ParseVersionTriple("1.-2.0").Valid());
  EXPECT_FALSE(LooksLikeVersion("1."));
  EXPECT_TRUE(LooksLikeVersion("1.2.3x.y"));
  EXPECT_FALSE(LooksLikeVersion("1.2.x.y"));
}

TEST(OpencodeVersions, ThePinComesFromTheHookTrimmedElseTheBuiltIn) {
  PinHookReset reset;
  const struct {
    const char* name;
    const char* hook;  // null: no hook
    const char* pinned;
  } cases[] = {
      {"no hook", nullptr, "1.17.7"},
      {"white space", " \t\n", "1.17.7"},
      {"spaced version", "  1.20.3 \n", "1.20.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hook == nullptr) {
      SetOpencodePinnedVersionHook(nullptr);
    } else {
      SetOpencodePinnedVersionHook([v = std::string(c.hook)] { return v; });
    }
    EXPECT_EQ(OpencodePinnedVersion(), c.pinned);
  }
  SetOpencodePinnedVersionHook([] { return std::string("not.a.version"); });
  EXPECT_FALSE(SatisfiesPinnedVersion("1.17.7"));
}

TEST(OpencodeVersions, PlatformPackagesTryTheVariantFirst) {
  const auto packages = OpencodePlatformPackages();
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0], packages[1] + "-baseline");
  EXPECT_TRUE(packages[1].starts_with("opencode-linux-")) << packages[1];
}

TEST(VersionProbe, ADescendantHoldingTheOutputOpenEndsAtTheLimit) {
  testing::TempDir dir;
  const std::string pids = dir.Join("pid");
  const std::string script =
      testing::WriteScript(dir, "tool", "echo $$ > '" + pids + "'\nsleep 30 &\necho 1.0.0\n");
  const auto start = std::chrono::steady_clock::now();
  auto out = ProbeVersionOutput(script, "--version", 300ms);
  EXPECT_FALSE(out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(testing::GroupEnds(std::stoi(ReadFile(pids))));

  const std::string quick =
      testing::WriteScript(dir, "quick", "echo \"v2.0.0 $1\"\necho err >&2\n");
  auto ok = ProbeVersionOutput(quick, "--version", 3s);
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(*ok, "v2.0.0 --version\n");
  const std::string failing = testing::WriteScript(dir, "failing", "echo 1.0.0\nexit 3\n");
  EXPECT_FALSE(ProbeVersionOutput(failing, "--version", 3s));
}

// An installed vendor copy as npm would leave it.
class OpencodeTest : public InstallerTest {
 protected:
  void SetUp() override { SetOpencodePinnedVersionHook(nullptr); }
  void TearDown() override { SetOpencodePinnedVersionHook(nullptr); }

  std::string Vendor() const { return Base() + "/vendor/opencode"; }
  std::string Executable(size_t package = 1) const {
    return Vendor() + "/node_modules/" + OpencodePlatformPackages()[package] + "/bin/opencode";
  }
  void InstallVendor(const std::string& version, bool with_executable = true) {
    home_.WriteFile("base/vendor/opencode/node_modules/opencode-ai/package.json",
                    R"({"name":"opencode-ai","version":")" + version + "\"}");
    if (with_executable) {
      testing::WriteScript(
          home_,
          "base/vendor/opencode/node_modules/" + OpencodePlatformPackages()[1] + "/bin/opencode",
          "echo " + version + "\n");
    }
  }
  // A stand-in npm that installs the version it is asked for.
  void InstallingNpm() {
    FakeNpm(
        "V=\"${SPEC##*@}\"\nmkdir -p \"$PREFIX/node_modules/opencode-ai\" \"$PREFIX/node_modules/" +
        OpencodePlatformPackages()[1] +
        "/bin\"\n"
        "printf '{\"version\":\"%s\"}' \"$V\" > \"$PREFIX/node_modules/opencode-ai/package.json\"\n"
        "printf '#!/bin/sh\\necho %s\\n' \"$V\" > \"$PREFIX/node_modules/" +
        OpencodePlatformPackages()[1] + "/bin/opencode\"\n");
  }
};

TEST_F(OpencodeTest, InstalledVersionIsTheManifestsStringVersionOrNothing) {
  const struct {
    const char* name;
    const char* manifest;  // null: none
    const char* version;
  } cases[] = {
      {"missing", nullptr, ""},
      {"not JSON", "{", ""},
      {"number", R"({"version":1.17})", ""},
      {"string", R"({"version":"1.17.7","nested":{"version":"9"}})", "1.17.7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Vendor());
    if (c.manifest != nullptr) {
      home_.WriteFile("base/vendor/opencode/node_modules/opencode-ai/package.json", c.manifest);
    }
    EXPECT_EQ(OpencodeInstalledVersion(), c.version);
  }
}

TEST_F(OpencodeTest, LocatePrefersTheVariantAndRecordsWhatItFinds) {
  EXPECT_EQ(LocateOpencodeBinary(), "");
  EXPECT_FALSE(std::filesystem::exists(provision::OpencodeVendorFilePath()));
  InstallVendor("1.17.7");
  testing::WriteScript(
      home_, "base/vendor/opencode/node_modules/" + OpencodePlatformPackages()[0] + "/bin/opencode",
      "echo variant\n");
  EXPECT_EQ(LocateOpencodeBinary(), Executable(0));
  EXPECT_EQ(ReadFile(provision::OpencodeVendorFilePath()), Executable(0));

  // A record naming a deleted file is dropped and the packages are searched again.
  std::filesystem::remove(Executable(0));
  EXPECT_EQ(LocateOpencodeBinary(), Executable(1));
  EXPECT_EQ(ReadFile(provision::OpencodeVendorFilePath()), Executable(1));
  EXPECT_EQ(testing::ModeOf(Executable(1)), 0755u);
}

TEST_F(OpencodeTest, TheOverrideIsUsedAsItIsOrRefusedWithItsPath) {
  InstallVendor("1.17.7");
  const std::string tool = testing::WriteScript(home_, "mine/opencode", "echo mine\n");
  const std::string plain = home_.WriteFile("mine/plain", "x");
  const struct {
    const char* name;
    std::string value;
    std::string result;  // the path, or a part of the error
    bool ok;
  } cases[] = {
      {"executable", "  " + tool + " ", tool, true},
      {"folder", home_.Join("mine"), "which is a folder", false},
      {"not executable", plain, "which is not executable", false},
      {"missing", home_.Join("mine/none"),
       "VELDRIN_OPENCODE_BIN names \"" + home_.Join("mine/none") + "\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env;
    env.Set(kOpencodeBinVar, c.value);
    auto got = OpencodeEnsureInstalled(util::Context());
    if (c.ok) {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, c.result);
    } else {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().Text().find(c.result), std::string::npos) << got.error().Text();
    }
  }
  EXPECT_TRUE(NpmRuns().empty());
}

TEST_F(OpencodeTest, EnsureInstalledFollowsTheStateOfTheVendorFolder) {
  InstallingNpm();
  const struct {
    const char* name;
    const char* installed;  // null: nothing installed
    bool executable;
    const char* outside;  // version printed by an opencode on the PATH; null: none
    const char* skip;     // the skip-external value; null: unset
    const char* assume_yes;
    bool want_outside;  // the outside copy is the result (else the vendor one)
    int npm_runs;
    bool ok;
  } cases[] = {
      {"pinned installed", "1.17.7", true, "1.17.9", nullptr, nullptr, false, 0, true},
      {"older installed upgrades unasked", "1.17.6", true, nullptr, nullptr, nullptr, false, 1,
       true},
      {"newer installed upgrades unasked", "1.18.0", true, "1.17.9", nullptr, nullptr, false, 1,
       true},
      {"pinned without executable takes the outside copy", "1.17.7", false, "1.17.9", nullptr,
       nullptr, true, 0, true},
      {"nothing installed, a fitting outside copy", nullptr, false, "1.17.9", nullptr, nullptr,
       true, 0, true},
      {"nothing installed, skip outside, no terminal", nullptr, false, "1.17.9", "1", nullptr,
       false, 0, false},
      {"nothing installed, skip outside, assumed yes", nullptr, false, "1.17.9", "1", "1", false, 1,
       true},
      {"skip not exactly 1", nullptr, false, "1.17.9", " 1", nullptr, true, 0, true},
      {"an outside copy of another major", nullptr, false, "2.0.0", nullptr, "1", false, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Base());
    std::filesystem::remove(home_.Join("npm-runs"));
    std::filesystem::remove(PathDir() + "/opencode");
    if (c.installed != nullptr) InstallVendor(c.installed, c.executable);
    if (c.outside != nullptr) OnPath("opencode", std::string("echo opencode ") + c.outside + "\n");
    testing::ScopedEnv env;
    if (c.skip != nullptr) env.Set(kOpencodeSkipExternalVar, c.skip);
    if (c.assume_yes != nullptr) env.Set(provision::kAssumeYesVar, c.assume_yes);

    auto got = OpencodeEnsureInstalled(util::Context());
    EXPECT_EQ(static_cast<int>(NpmRuns().size()), c.npm_runs);
    if (!c.ok) {
      ASSERT_FALSE(got);
      const std::string text = got.error().Text();
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
      continue;
    }
    ASSERT_TRUE(got) << got.error().Text();
    if (c.want_outside) {
      EXPECT_EQ(*got, PathDir() + "/opencode");
      EXPECT_EQ(ReadFile(provision::OpencodeStatePath()), PathDir() + "/opencode\n");
    } else {
      EXPECT_EQ(*got, Executable());
      EXPECT_EQ(OpencodeInstalledVersion(), "1.17.7");
    }
  }
  // The pinned version, from the build's registry or its replacement, into a staging folder.
  ASSERT_FALSE(NpmRuns().empty());
  const std::string run = NpmRuns().back();
  EXPECT_TRUE(run.starts_with("install --no-audit --no-fund --no-update-notifier --prefix=" +
                              Base() + "/vendor/opencode-staging-"))
      << run;
  EXPECT_TRUE(run.ends_with(" --registry=http://127.0.0.1:9 opencode-ai@1.17.7")) << run;
}

TEST_F(OpencodeTest, AnAcceptedOutsideCopyIsUsedWithoutAQuestionOnlyWhileNoVendorCopyFits) {
  InstallingNpm();
  const std::string outside = OnPath("opencode", "echo 1.17.8\n");
  ASSERT_TRUE(provision::WriteMarker(provision::OpencodeStatePath(), outside));
  auto got = OpencodeEnsureInstalled(util::Context());
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, outside);
  InstallVendor("1.17.7");
  got = OpencodeEnsureInstalled(util::Context());
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, Executable());
}

TEST_F(OpencodeTest, AFailedUpgradeNamesBothVersionsAndKeepsTheOldCopy) {
  FakeNpm("echo 'no such version' >&2\nexit 1\n");
  InstallVendor("1.17.6");
  auto got = OpencodeEnsureInstalled(util::Context());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(),
            "upgrade OpenCode from 1.17.6 to 1.17.7: npm install of OpenCode failed: exit status 1 "
            "— no such version");
  EXPECT_EQ(OpencodeInstalledVersion(), "1.17.6");
}

TEST_F(OpencodeTest, ForceInstallAndResetClearTheVendorFolderUnderItsLock) {
  InstallingNpm();
  ASSERT_TRUE(OpencodeInstaller().ForceInstall(util::Context()));
  EXPECT_EQ(OpencodeInstalledVersion(), "1.17.7");
  EXPECT_EQ(NpmRuns().size(), 1u);
  home_.WriteFile("base/vendor/opencode/stray", "x");
  ASSERT_TRUE(OpencodeInstaller().ForceInstall(util::Context()));
  EXPECT_EQ(NpmRuns().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(Vendor() + "/stray"));

  ASSERT_TRUE(provision::WriteMarker(provision::OpencodeStatePath(), "/some/opencode"));
  ASSERT_TRUE(OpencodeInstaller().Reset(util::Context()));
  EXPECT_FALSE(std::filesystem::exists(Vendor()));
  EXPECT_FALSE(std::filesystem::exists(provision::OpencodeStatePath()));
  // Nothing installed is no error.
  EXPECT_TRUE(OpencodeInstaller().Reset(util::Context()));
  EXPECT_EQ(testing::Entries(Base() + "/vendor"), std::vector<std::string>{});
}

TEST_F(OpencodeTest, LeftoversFollowTheSweepRules) {
  InstallVendor("1.17.7");
  const auto age = [&](const std::string& name, std::chrono::minutes minutes) {
    const std::string path = Base() + "/vendor/" + name;
    std::filesystem::create_directories(path);
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - minutes);
  };
  age("opencode.old-1700000000000000000", std::chrono::minutes(30));
  age("opencode.old-1700000000000000001", std::chrono::minutes(5));
  age("opencode-staging-42", std::chrono::minutes(30));
  age("claude.old-1", std::chrono::minutes(30));
  RemoveOpencodeLeftovers();
  EXPECT_EQ(
      testing::Entries(Base() + "/vendor"),
      (std::vector<std::string>{"claude.old-1", "opencode", "opencode.old-1700000000000000001"}));
}

TEST_F(OpencodeTest, TheOutsideSearchGivesOneReasonOrOnePath) {
  const struct {
    const char* name;
    const char* script;  // the opencode on the PATH; null: none
    std::string reason;  // a part of the reason; empty: found
  } cases[] = {
      {"fits", "echo opencode 1.17.7\n", ""},
      {"too old", "echo 1.17.6\n", "is version 1.17.6, which does not fit the pinned 1.17.7"},
      {"no version word", "echo hello\n", "printed no version"},
      {"version on standard error only", "echo 1.17.7 >&2\n", "printed no version"},
      {"fails", "exit 2\n", "did not report its version"},
      {"none", nullptr, "no opencode executable was found: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(PathDir() + "/opencode");
    if (c.script != nullptr) OnPath("opencode", c.script);
    const ExternalExecutable found = FindExternalOpencode();
    if (c.reason.empty()) {
      EXPECT_EQ(found.path, PathDir() + "/opencode");
      EXPECT_EQ(found.reason, "");
      EXPECT_EQ(found.version_output, "opencode 1.17.7\n");
    } else {
      EXPECT_EQ(found.path, "");
      EXPECT_NE(found.reason.find(c.reason), std::string::npos) << found.reason;
      EXPECT_EQ(found.reason.find('\n'), std::string::npos) << found.reason;
      if (c.script != nullptr) {
        EXPECT_NE(found.reason.find(PathDir() + "/opencode (found on the process PATH)"),
                  std::string::npos)
            << found.reason;
      }
    }
  }
  // The explicit variable is taken as it is, a folder too, without a version run.
  testing::ScopedEnv env;
  env.Set(kOpencodeExternalBinVar, home_.path());
  EXPECT_EQ(FindExternalOpencode().path, home_.path());
  env.Set(kOpencodeExternalBinVar, home_.Join("none"));
  EXPECT_EQ(FindExternalOpencode().reason, "VELDRIN_OPENCODE_EXTERNAL_BIN names " +
                                               home_.Join("none") + ", which cannot be found");
}

TEST_F(OpencodeTest, StatusPrefersAFittingOutsideCopyThenTheVendorOne) {
  EXPECT_EQ(OpencodeStatus().path, "");
  EXPECT_NE(OpencodeStatus().reason.find("no opencode executable was found"), std::string::npos);
  InstallVendor("1.17.7");
  EXPECT_EQ(OpencodeStatus().path, Executable());
  OnPath("opencode", "echo 1.17.8\n");
  EXPECT_EQ(OpencodeStatus().path, PathDir() + "/opencode");
  EXPECT_FALSE(std::filesystem::exists(provision::OpencodeStatePath()));
}

TEST(OpencodeUpgradeMessage, IsFiveLinesNamingThePin) {
  PinHookReset reset;
  SetOpencodePinnedVersionHook(nullptr);
  const std::string message = OpencodeUpgradeMessage();
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 4);
  EXPECT_NE(message.find("1.17.7"), std::string::npos);
  EXPECT_NE(message.back(), '\n');
}

}  // namespace
}  // namespace veldrin::installers
