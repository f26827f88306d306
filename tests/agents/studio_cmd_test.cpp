#include "agents/studio_cmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "agents/agent_process.h"
#include "installers/studio.h"
#include "platform/env.h"
#include "provision/host_probes.h"
#include "provision/layout.h"
#include "support/clean_env.h"
#include "support/fake_npm.h"
#include "support/fake_platform.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::agents {
namespace {

using Args = std::vector<std::string>;

TEST(StudioInfoRequest, KnowsTheHelpAndVersionWordsAnywhere) {
  const struct {
    Args args;
    bool want;
  } cases[] = {
      {{}, false},     {{"-V"}, true},         {{"serve", "-h"}, true},
      {{"-v"}, true},  {{"--help"}, true},     {{kStudioInfoOption}, true},
      {{"-H"}, false}, {{"--version"}, false}, {{"--help=yes"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(IsStudioInfoRequest(c.args), c.want);
  }
}

class StudioTest : public testing::CleanEnvTest {
 protected:
  StudioTest() { env_.Set("VELDRIN_HOME", home_.Join("base")); }

  static size_t Count(const std::vector<std::string>& env, const std::string& prefix) {
    return std::count_if(env.begin(), env.end(),
                         [&](const std::string& e) { return e.starts_with(prefix); });
  }
  static ptrdiff_t IndexOf(const std::vector<std::string>& env, const std::string& entry) {
    const auto it = std::find(env.begin(), env.end(), entry);
    return it == env.end() ? -1 : it - env.begin();
  }
};

TEST_F(StudioTest, ChildEnvironmentSetsTheProductWordInPlaceAndTheKeyOnlyWhenGiven) {
  env_.Set(kStudioProductVar, "other");
  env_.Set("AFTER_THE_PRODUCT_WORD", "1");
  const std::vector<std::string> before = platform::EnvironmentEntries();
  const std::vector<std::string> inherited = StudioChildEnv("");
  ASSERT_EQ(inherited.size(), before.size());
  const ptrdiff_t at = IndexOf(before, std::string(kStudioProductVar) + "=other");
  ASSERT_GE(at, 0);
  EXPECT_EQ(inherited[at], std::string(kStudioProductVar) + "=veldrin");
  EXPECT_EQ(Count(inherited, std::string(kStudioProductVar) + "="), 1u);
  EXPECT_EQ(Count(inherited, std::string(kStudioAPIKeyVar) + "="), 0u);
  EXPECT_EQ(Count(inherited, std::string(kStudioWebURLVar) + "="), 0u);

  env_.Unset(kStudioProductVar);
  const std::vector<std::string> fresh = StudioChildEnv("k-1");
  EXPECT_EQ(IndexOf(fresh, std::string(kStudioProductVar) + "=veldrin"),
            static_cast<ptrdiff_t>(fresh.size()) - 2)
      << "appended, then the key";
  EXPECT_EQ(fresh.back(), std::string(kStudioAPIKeyVar) + "=k-1");
}

TEST_F(StudioTest, AnInheritedEntryWithoutAnEqualsSignReachesTheChildAsItStands) {
  const testing::ScopedRawEnvEntry raw("VELDRIN_TEST_RAW");
  const std::vector<std::string> env = StudioChildEnv("k-1");
  EXPECT_GE(IndexOf(env, "VELDRIN_TEST_RAW"), 0);
  EXPECT_EQ(Count(env, "VELDRIN_TEST_RAW="), 0u);
}

TEST_F(StudioTest, WebURLGoesToTheChildOnlyWhileItsTriggerIsSet) {
  const struct {
    std::optional<std::string> trigger;
    bool want;
  } cases[] = {{std::nullopt, false}, {"", false}, {"1", true}, {"yes", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger.value_or("<unset>"));
    if (c.trigger) {
      env_.Set(kStudioWebURLTriggerVar, *c.trigger);
    } else {
      env_.Unset(kStudioWebURLTriggerVar);
    }
    const std::vector<std::string> env = StudioChildEnv("");
    EXPECT_EQ(IndexOf(env, std::string(kStudioWebURLVar) + "=https://app.sg.openveld.com") >= 0,
              c.want);
    EXPECT_EQ(Count(env, std::string(kStudioWebURLVar) + "="), c.want ? 1u : 0u);
  }
}

TEST_F(StudioTest, SubcommandsWithAnExtraArgumentFailWithoutTouchingTheFolder) {
  const std::string marker =
      home_.WriteFile("base/vendor/studio/node_modules/keep.txt", "installed");
  ASSERT_EQ(provision::ManagedPackageVendorDir(), home_.Join("base/vendor/studio"));
  const struct {
    Args args;
    const char* error;
  } cases[] = {
      {{"reset", "extra"}, "\"studio reset\" takes no arguments"},
      {{"upgrade", "extra", "more"}, "\"studio upgrade\" takes no arguments, got [extra more]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const util::Status status = RunStudio({}, platform::SystemClock(), c.args);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), c.error);
    EXPECT_EQ(testing::ReadFile(marker), "installed");
  }
}

TEST_F(StudioTest, ResetRemovesTheVendorFolderAndAMissingOneIsNoError) {
  home_.WriteFile("base/vendor/studio/node_modules/keep.txt", "installed");
  ASSERT_TRUE(RunStudio({}, platform::SystemClock(), {"reset"}));
  EXPECT_TRUE(testing::Entries(home_.Join("base/vendor")).empty());
  EXPECT_TRUE(RunStudio({}, platform::SystemClock(), {"reset"}));
}

TEST_F(StudioTest, UpgradeTellsWhatItFoundAndReinstallsWhateverItFound) {
  testing::FakePlatform server;
  env_.Set(installers::kStudioLatestUrlVar, server.base_url() + "/latest.json");
  env_.Set("VELDRIN_NPM_REGISTRY", "http://127.0.0.1:9");
  // The stand-in npm installs version 1.3.0 into the folder of its --prefix.
  const std::string npm_runs = home_.Join("npm-runs");
  env_.Set(provision::kNpmVar,
           testing::WriteFakeNpm(home_, npm_runs,
                                 "mkdir -p \"$PREFIX/node_modules/openveld-studio\"\n"
                                 "printf '{\"version\":\"1.3.0\"}' > "
                                 "\"$PREFIX/node_modules/openveld-studio/package.json\"\n"));
  const std::string installed_note =
      "Veldrin Studio 1.3.0 is installed in " + home_.Join("base/vendor/studio") + "\n";
  const struct {
    const char* installed;  // none: nothing installed
    testing::FakeReply latest;
    std::string first;  // the first line: the notice, or the reinstall's progress line
  } cases[] = {
      {"1.3.0",
       {.status = 500, .body = "{}"},
       "Could not look up the latest Veldrin Studio version (HTTP 500); reinstalling it anyway\n"},
      {"1.3.0",
       {.body = R"({"version":"1.3.0"})"},
       "Veldrin Studio 1.3.0 is the latest version; reinstalling it\n"},
      {nullptr, {.body = R"({"version":"1.3.0"})"}, "Installing Veldrin Studio 1.3.0\n"},
      {"1.2.0", {.body = R"({"version":"1.3.0"})"}, "Upgrading Veldrin Studio 1.2.0 -> 1.3.0\n"},
      {"1.2.0", {.body = R"({"version":""})"}, "Installing Veldrin Studio …\n"},
  };
  size_t runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    std::filesystem::remove_all(home_.Join("base/vendor/studio"));
    if (c.installed != nullptr) {
      home_.WriteFile("base/vendor/studio/node_modules/openveld-studio/package.json",
                      std::string(R"({"version":")") + c.installed + "\"}");
    }
    server.Route("GET", "/latest.json", {c.latest});
    ::testing::internal::CaptureStderr();
    const util::Status status = RunStudio({}, platform::SystemClock(), {"upgrade"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(status) << status.error().Text();
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), c.first);
    EXPECT_TRUE(err.ends_with(installed_note)) << err;
    const std::string record = testing::ReadFile(npm_runs);
    EXPECT_EQ(static_cast<size_t>(std::count(record.begin(), record.end(), '\n')), ++runs)
        << "one install every time";
  }
}

TEST(StudioChild, AMissingExecutableIsNamedAndTheStatusIsTheChilds) {
  auto missing = RunStudioChild({}, "/nonexistent/studio", {}, "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "the studio component was not found at /nonexistent/studio");

  const struct {
    const char* script;
    int want;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", kNoExitCode}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto code = RunStudioChild({}, "/bin/sh", {"-c", c.script}, "");
    ASSERT_TRUE(code) << code.error().Text();
    EXPECT_EQ(*code, c.want);
  }
}

TEST(StudioHelpAddendum, FollowsTheChildsHelpAfterAnEmptyLine) {
  std::ostringstream out;
  PrintStudioHelpAddendum(out);
  EXPECT_EQ(out.str(),
            "\n"
            "Started through veldrin, the studio runs as the signed-in veldrin user:\n"
            "  veldrin studio upgrade   reinstall the latest studio version\n"
            "  veldrin studio reset     remove the studio's local installation\n"
            "\n"
            "Sign in first with \"veldrin login\"; every other argument goes to the studio as it "
            "is.\n");
}

}  // namespace
}  // namespace veldrin::agents
