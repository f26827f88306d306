/*
 * Exercises the upgrade command, which looks up the latest version, compares it with the running
 * one and reports, but installs nothing. The report goes to the output stream and the notice with
 * the npm command to the error stream; check mode adds its own line to the report in place of the
 * notice, and deletes the stored update record. Unlike the startup check, it looks on each run and
 * returns a failed lookup as an error. Most tests call it through Run with a scripted reply, the
 * last one through the command object and its argument parsing.
 */
#include "selfupdate/upgrade_cmd.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fixture.h"
#include "platform/files.h"

namespace veldrin::selfupdate {
namespace {

using namespace std::chrono_literals;

// A format string: the installed version fills the first pair of braces and the latest the second.
// It is constexpr so that fmt can check it at compile time where it does so.
constexpr const char* kAvailable =
    "A newer veldrin is available: {} -> {}. Update with: npm install -g "
    "@openveld/veldrin@latest\n";

class UpgradeCmdTest : public SelfUpdateTest {
 protected:
  UpgradeCmdTest() { ScriptLookup(); }

  // Both streams are emptied first, so expectations cover one run.
  util::Status Run(bool check) {
    out_.str("");
    err_.str("");
    return RunUpgrade(util::Context(), services_, check, out_, err_);
  }

  // The content does not matter; the tests look at whether the file is gone or still reads "{}".
  std::string WriteState() { return dir_.WriteFile("state/update-state.json", "{}"); }

  std::ostringstream out_;
  std::ostringstream err_;
};

// A development build has no version to compare, so any tag is reported as available, even "next".
// A release build is offered releases above its own. The tag comes from the registry, so control
// bytes are printed escaped: a raw "\x1b[2J" would clear the terminal.
TEST_F(UpgradeCmdTest, ReportsTheLatestVersionAgainstTheRunningOne) {
  const struct {
    const char* name;
    const char* current;
    const char* latest;
    bool check;
    std::string out;
    std::string err;
  } cases[] = {
      {"an upgrade", "1.0.0", "1.1.0", false,
       "veldrin: installed 1.0.0\n"
       "         latest    1.1.0\n",
       fmt::format(kAvailable, "1.0.0", "1.1.0")},
      {"an upgrade in check mode", "1.0.0", "1.1.0", true,
       "veldrin: installed 1.0.0\n"
       "         latest    1.1.0\n"
       "An upgrade of veldrin is available.\n",
       ""},
      {"a development build always hears of one", "dev", "0.0.1", false,
       "veldrin: installed dev\n"
       "         latest    0.0.1\n",
       fmt::format(kAvailable, "dev", "0.0.1")},
      {"up to date", "1.0.0", "1.0.0", false,
       "veldrin: installed 1.0.0\n"
       "         latest    1.0.0\n"
       "         already up to date\n",
       ""},
      {"newer than published", "1.2.0", "1.0.0", true,
       "veldrin: installed 1.2.0\n"
       "         latest    1.0.0\n"
       "         the installed version is newer than the published one\n",
       ""},
      {"a pre-release is never offered", "1.0.0", "1.1.0-rc.1", false,
       "veldrin: installed 1.0.0\n"
       "         latest    1.1.0-rc.1\n"
       "         already up to date\n",
       ""},
      {"a tag that is no version is up to date", "1.0.0", "banana", false,
       "veldrin: installed 1.0.0\n"
       "         latest    banana\n"
       "         already up to date\n",
       ""},
      {"a development build hears of any tag, shown escaped", "dev", "next\x1b[2J", false,
       "veldrin: installed dev\n"
       "         latest    next\\x1b[2J\n",
       fmt::format(kAvailable, "dev", "next\\x1b[2J")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services_.client_version = c.current;
    reply_ = std::string(c.latest);
    ASSERT_TRUE(Run(c.check));
    EXPECT_EQ(out_.str(), c.out);
    EXPECT_EQ(err_.str(), c.err);
  }
  // Each run looked once, within 8 seconds.
  EXPECT_EQ(lookups_, static_cast<int>(std::size(cases)));
  ASSERT_TRUE(last_deadline_);
  EXPECT_EQ(*last_deadline_, clock_.Now() + 8s);
}

// The switch silences the notice on the error stream; the report on the output stream stays the
// same.
TEST_F(UpgradeCmdTest, TheNoticeSwitchLeavesOnlyTheReport) {
  env_.Set(kNoUpdateNoticeVar, "1");
  reply_ = std::string("1.1.0");
  ASSERT_TRUE(Run(false));
  EXPECT_EQ(out_.str(), "veldrin: installed 1.0.0\n         latest    1.1.0\n");
  EXPECT_EQ(err_.str(), "");
}

// The record is removed whatever the lookup brings. With no record left, the next startup check is
// not held back and looks again.
TEST_F(UpgradeCmdTest, CheckModeForgetsTheLastCheckEvenWhenTheLookupFails) {
  const std::string state = WriteState();
  reply_ = util::Failf("HTTP 503");
  const auto run = Run(true);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Text(), "look up the latest veldrin: HTTP 503");
  EXPECT_FALSE(platform::StatPath(state));
  // The installed version is not printed either, so a failed run leaves no half report.
  EXPECT_EQ(out_.str(), "");
}

// Neither a failed nor a successful lookup is recorded by a plain run, so it does not shift the
// time of the next startup check.
TEST_F(UpgradeCmdTest, WithoutCheckModeTheStateIsLeftAsItWas) {
  const std::string state = WriteState();
  reply_ = util::Failf("HTTP 503");
  ASSERT_FALSE(Run(false));
  EXPECT_EQ(testing::ReadFile(state), "{}");
  reply_ = std::string("1.1.0");
  ASSERT_TRUE(Run(false));
  EXPECT_EQ(testing::ReadFile(state), "{}");
}

TEST_F(UpgradeCmdTest, ABuildWithoutSelfUpgradeRefusesBeforeTheLockAndTheNetwork) {
  dir_.WriteFile("state/upgrade.lock", "{\"pid\":0}");
  services_.build.self_upgrade_disabled = true;
  const auto run = Run(false);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Text(), "the test-edition edition of veldrin does not look for upgrades");
  // No sleep and no lookup show that the refusal came before either step.
  EXPECT_TRUE(clock_.Sleeps().empty());
  EXPECT_EQ(lookups_, 0);
}

TEST_F(UpgradeCmdTest, ARefusedRegistryFailsTheCommand) {
  // Brings back the real lookup. The refusal then carries the same prefix as any other lookup
  // error of this command.
  services_.update.lookup = nullptr;
  env_.Set(kUpdateRegistryVar, "https://npm.corp.example");
  const auto run = Run(false);
  ASSERT_FALSE(run);
  // Searching backwards from position 0 can match at the start alone, which makes this a test for
  // a prefix.
  EXPECT_EQ(run.error().Text().rfind("look up the latest veldrin: refusing the update registry", 0),
            0u)
      << run.error().Text();
}

TEST_F(UpgradeCmdTest, TheCommandTakesCheckAndIgnoresFurtherWords) {
  const std::string state = WriteState();
  reply_ = std::string("1.1.0");
  auto cmd = NewUpgradeCommand();
  EXPECT_EQ(cmd->Name(), "upgrade");
  EXPECT_TRUE(cmd->annotations.empty());
  std::ostringstream out;
  std::ostringstream err;
  cmd->SetOut(&out);
  cmd->SetErr(&err);
  // The flag stands between two plain words, and neither stops it from being parsed. The extra
  // line in the report and the deleted record both show that check mode was on.
  ASSERT_TRUE(cmd->Execute({"now", "--check", "please"}, {util::Context(), &services_}));
  EXPECT_EQ(out.str(),
            "veldrin: installed 1.0.0\n         latest    1.1.0\nAn upgrade of veldrin is "
            "available.\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(platform::StatPath(state));
}

}  // namespace
}  // namespace veldrin::selfupdate
