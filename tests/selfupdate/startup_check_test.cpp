/*
 * Drives the check for a newer client that runs before a command, with a fake clock, environment
 * and registry reply in place of the real ones. A check waits for the upgrade lock, may be skipped
 * for the command or by a switch, and is then held back by the stored record if that is recent.
 * Otherwise it looks up the latest version, stores the outcome and may print one line. The tests
 * share services_, clock_ and env_, so a record saved by one call decides what the next call does.
 * Most tests script the lookup through reply_ and count calls in lookups_; the last one goes over
 * a local TLS server.
 */
#include "selfupdate/startup_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "fixture.h"
#include "platform/files.h"
#include "support/fake_platform.h"
#include "util/time_text.h"

namespace veldrin::selfupdate {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;

// Carriage return and newline are replaced one for one, so the text keeps its length: "\r\n" turns
// into two blanks, not one.
TEST(FlattenLines, EveryLineBreakBecomesABlank) {
  EXPECT_EQ(FlattenLines("a\r\nb\nc\rd"), "a  b c d");
  EXPECT_EQ(FlattenLines(""), "");
}

class StartupCheckTest : public SelfUpdateTest {
 protected:
  // Puts the scripted lookup in place for each test; a test that wants the real one has to set
  // services_.update.lookup back to null.
  StartupCheckTest() { ScriptLookup(); }

  // A state as a successful check of this client writes it, `age` ago.
  UpdateState Recent(util::Duration age, const std::string& phase = kPhaseChecked) {
    UpdateState s;
    s.schema_version = 1;
    s.package_name = "@openveld/veldrin";
    s.current_version = "1.0.0";
    s.target_version = "1.0.0";
    s.phase = phase;
    // The age is taken from the fake wall clock, so a record ages when a test moves clock_. A
    // negative age gives a time in the future.
    s.last_check_at = util::FormatRFC3339(clock_.WallNow() -
                                          std::chrono::duration_cast<std::chrono::seconds>(age));
    s.updated_at = s.last_check_at;
    s.registry = "https://registry.example.test";
    return s;
  }

  // Empties err_ first, so an expectation on it covers the latest call alone. The default word,
  // "site", is a command that is not skipped.
  util::Status Check(const std::vector<std::string>& words = {"site"}) {
    err_.str("");
    return StartupUpdateCheck(util::Context(), services_, words, err_);
  }

  std::ostringstream err_;
};

// The decision depends on the command words and the environment. A help flag counts at any
// position shown here, while a command name such as "doctor" counts as the first word alone.
TEST_F(StartupCheckTest, SkipRules) {
  const struct {
    std::vector<std::string> words;
    const char* switch_var;  // nullptr: none
    const char* switch_value;
    bool skip;
  } cases[] = {
      {{}, nullptr, nullptr, false},
      {{"site"}, nullptr, nullptr, false},
      {{"doctor"}, nullptr, nullptr, true},
      {{"upgrade", "--check"}, nullptr, nullptr, true},
      {{"version"}, nullptr, nullptr, true},
      {{"-v"}, nullptr, nullptr, true},
      {{"help", "site"}, nullptr, nullptr, true},
      {{"completion", "bash"}, nullptr, nullptr, true},
      {{"__complete", "si"}, nullptr, nullptr, true},
      {{"site", "list", "-h"}, nullptr, nullptr, true},
      {{"session", "--help"}, nullptr, nullptr, true},
      // Only the first word names the command: a flag before it keeps the check.
      {{"--proxy", "x", "doctor"}, nullptr, nullptr, false},
      {{"site", "doctor"}, nullptr, nullptr, false},
      {{}, kNoUpdateCheckVar, "1", true},
      {{"site"}, kSkipUpdateCheckVar, "1", true},
      {{"site"}, kDisableUpdateCheckVar, "1", true},
      {{"site"}, kNoUpdateCheckVar, "true", false},
      {{"site"}, kNoUpdateCheckVar, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words) + " " + (c.switch_var ? c.switch_var : ""));
    // Made anew for each row: if the "1" of one row were still set, the rows with "true" and ""
    // would be skipped as well and fail.
    testing::ScopedEnv env;
    // Switches work by the exact value "1"; "true" and the empty value leave the check on.
    if (c.switch_var != nullptr) env.Set(c.switch_var, c.switch_value);
    EXPECT_EQ(ShouldSkipUpdateCheck(c.words), c.skip);
  }
}

// A record holds back the next look for one hour after "checked" or "installed" and for ten
// minutes after "failed". The rows sit one minute either side of each limit, so the exact boundary
// is not pinned. A phase outside these three holds nothing back, and a last look in the future
// counts as recent.
TEST_F(StartupCheckTest, Throttle) {
  const struct {
    const char* name;
    UpdateState state;
    bool recent;
  } cases[] = {
      {"59 minutes after checked", Recent(59min), true},
      {"61 minutes after checked", Recent(61min), false},
      {"9 minutes after failed", Recent(9min, kPhaseFailed), true},
      {"11 minutes after failed", Recent(11min, kPhaseFailed), false},
      {"59 minutes after installed", Recent(59min, kPhaseInstalled), true},
      {"an unknown phase", Recent(1min, "installing"), false},
      {"no phase", Recent(1min, ""), false},
      {"last look in the future", Recent(-3h), true},
      {"the empty record", UpdateState{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UpdateCheckIsRecent(services_, c.state, "https://registry.example.test"), c.recent);
  }
}

// Each row alters one field of a record that is one minute old, so age cannot be the reason for a
// refusal. Slashes at the end of the registry are ignored in the comparison, even two of them.
TEST_F(StartupCheckTest, ARecordOfAnotherClientPackageOrRegistryIsNeverRecent) {
  const struct {
    const char* name;
    void (*change)(UpdateState&);
    bool recent;
  } cases[] = {
      {"unchanged", [](UpdateState&) {}, true},
      {"a new client version", [](UpdateState& s) { s.current_version = "0.9.0"; }, false},
      {"another package", [](UpdateState& s) { s.package_name = "veldrin"; }, false},
      {"another registry", [](UpdateState& s) { s.registry = "https://npm.corp.example"; }, false},
      {"a trailing slash on the registry",
       [](UpdateState& s) { s.registry = "https://registry.example.test//"; }, true},
      {"schema 2", [](UpdateState& s) { s.schema_version = 2; }, false},
      {"a time that does not parse", [](UpdateState& s) { s.last_check_at = "yesterday"; }, false},
      {"no time", [](UpdateState& s) { s.last_check_at = ""; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built again for each row, because the change is made in place and would otherwise pile up.
    UpdateState state = Recent(1min);
    c.change(state);
    EXPECT_EQ(UpdateCheckIsRecent(services_, state, "https://registry.example.test"), c.recent);
  }
  // Set after the loop, since it makes even a fitting record count as not recent and the
  // "unchanged" row would fail.
  env_.Set(kForceUpdateCheckVar, "1");
  EXPECT_FALSE(UpdateCheckIsRecent(services_, Recent(1min), "https://registry.example.test"));
}

// Follows one record through time: looked up at minute 0, held back at 59, looked up again at 61,
// then dropped at once when the client version changes.
TEST_F(StartupCheckTest, ASuccessIsRecordedAndThrottlesForAnHour) {
  reply_ = std::string("1.2.0");
  ASSERT_TRUE(Check());
  EXPECT_EQ(lookups_, 1);
  // The lookup is bounded by 8 seconds of the check's clock.
  ASSERT_TRUE(last_deadline_);
  // Exact equality works because the fake clock stands still during the check.
  EXPECT_EQ(*last_deadline_, clock_.Now() + 8s);
  EXPECT_EQ(err_.str(),
            "A newer veldrin is available: 1.0.0 -> 1.2.0. Update with: npm install -g "
            "@openveld/veldrin@latest\n");

  const LoadedUpdateState loaded = LoadUpdateState(services_);
  ASSERT_TRUE(loaded.status);
  const UpdateState& s = loaded.state;
  EXPECT_EQ(s.schema_version, 1);
  EXPECT_EQ(s.package_name, "@openveld/veldrin");
  EXPECT_EQ(s.current_version, "1.0.0");
  EXPECT_EQ(s.target_version, "1.2.0");
  EXPECT_EQ(s.phase, "checked");
  EXPECT_EQ(s.last_check_at, util::FormatRFC3339(clock_.WallNow()));
  EXPECT_EQ(s.updated_at, s.last_check_at);
  EXPECT_EQ(s.last_error, "");
  EXPECT_EQ(s.registry, "https://registry.example.test");
  // The loaded state cannot tell a missing key from an empty one, so the raw text is searched to
  // show that the key is left out.
  EXPECT_EQ(ReadFile(UpdateStatePath(services_)).find("lastError"), std::string::npos);

  // The stored target 1.2.0 is still newer than 1.0.0, yet a held-back check does not repeat the
  // notice.
  clock_.Advance(59min);
  ASSERT_TRUE(Check());
  EXPECT_EQ(lookups_, 1);
  EXPECT_EQ(err_.str(), "");
  // Now 61 minutes after the lookup. The check at 59 minutes must not have renewed lastCheckAt, or
  // the record would be just 2 minutes old and hold this one back.
  clock_.Advance(2min);
  ASSERT_TRUE(Check());
  EXPECT_EQ(lookups_, 2);

  // A new client version looks again at once.
  services_.client_version = "1.2.0";
  ASSERT_TRUE(Check());
  EXPECT_EQ(lookups_, 3);
  EXPECT_EQ(err_.str(), "");
}

// The clock does not move between the rounds, so without the switch the second and third would be
// held back by the first one's record.
TEST_F(StartupCheckTest, TheForceSwitchLooksEveryTimeAndStillRecords) {
  env_.Set(kForceUpdateCheckVar, "1");
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(Check());
    EXPECT_EQ(lookups_, i);
  }
  EXPECT_EQ(LoadUpdateState(services_).state.phase, "checked");
}

// Pre-releases, older versions and tags that are no version are not announced, but each still
// counts as a successful check and is stored as it came.
TEST_F(StartupCheckTest, OnlyAnUpgradeIsAnnounced) {
  const struct {
    const char* latest;
    bool announced;
  } cases[] = {{"1.0.1", true},
               {"1.0.0", false},
               {"0.9.0", false},
               {"1.1.0-rc.1", false},
               {"banana", false}};
  // Without this, the record saved for the first row would hold back the lookups of the rows after
  // it.
  env_.Set(kForceUpdateCheckVar, "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latest);
    reply_ = std::string(c.latest);
    ASSERT_TRUE(Check());
    EXPECT_EQ(err_.str().find("A newer veldrin") != std::string::npos, c.announced) << err_.str();
    const UpdateState state = LoadUpdateState(services_).state;
    EXPECT_EQ(state.phase, "checked");
    EXPECT_EQ(state.target_version, c.latest);
  }
}

// A failed lookup does not fail the check, so the command can go on. The error is flattened to one
// line for both the terminal and the record; its "\r\n" leaves two blanks.
TEST_F(StartupCheckTest, AFailureIsRecordedReportedOnceAndThrottlesForTenMinutes) {
  reply_ = util::Failf("GET \"https://registry.example.test/x\":\r\nconnection refused\nby peer");
  ASSERT_TRUE(Check());
  EXPECT_EQ(lookups_, 1);
  EXPECT_EQ(err_.str(),
            "veldrin 1.0.0: the check for a newer version failed: GET "
            "\"https://registry.example.test/x\":  connection refused by peer\n");
  const UpdateState s = LoadUpdateState(services_).state;
  EXPECT_EQ(s.phase, "failed");
  EXPECT_EQ(s.target_version, "");
  EXPECT_EQ(s.last_error, "GET \"https://registry.example.test/x\":  connection refused by peer");
  EXPECT_EQ(s.registry, "https://registry.example.test");
  // The target key stays in the file, empty.
  EXPECT_NE(ReadFile(UpdateStatePath(services_)).find("\"targetVersion\": \"\""),
            std::string::npos);

  clock_.Advance(9min);
  ASSERT_TRUE(Check());
  EXPECT_EQ(lookups_, 1);
  EXPECT_EQ(err_.str(), "");
  // 11 minutes after the failure the ten-minute limit has passed, and the success replaces the
  // failed record.
  clock_.Advance(2min);
  reply_ = std::string("1.0.0");
  ASSERT_TRUE(Check());
  EXPECT_EQ(lookups_, 2);
  EXPECT_EQ(LoadUpdateState(services_).state.phase, "checked");
}

// The limit is counted in bytes, but the result has to stay whole UTF-8. A plain cut at 500 would
// keep the first of the two bytes of "é", so 499 bytes are stored.
TEST_F(StartupCheckTest, TheStoredErrorIsCutBeforeASplitCharacter) {
  // 499 bytes, then "é" in bytes 500 and 501, then more: the cut falls before the "é".
  const std::string text = std::string(499, 'a') + "é" + std::string(99, 'b');
  // Holds only if the compiler encodes "é" as two bytes: 499 + 2 + 99 = 600.
  ASSERT_EQ(text.size(), 600u);
  reply_ = util::Fail(util::Error(text));
  ASSERT_TRUE(Check());
  EXPECT_EQ(LoadUpdateState(services_).state.last_error, std::string(499, 'a'));
  // The printed line is not cut.
  EXPECT_NE(err_.str().find(text), std::string::npos);
}

// Either switch silences the printed line and nothing else: the lookup still runs and its error is
// still stored.
TEST_F(StartupCheckTest, TheFailureLineHasItsOwnQuietSwitch) {
  for (const char* var : {kQuietUpdateCheckVar, "VELDRIN_QUIET"}) {
    SCOPED_TRACE(var);
    testing::ScopedEnv env;
    // The force switch lets the second round do its own lookup; the failure stored by the first
    // would hold it back.
    env.Set(var, "1").Set(kForceUpdateCheckVar, "1");
    reply_ = util::Failf("offline");
    ASSERT_TRUE(Check());
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(LoadUpdateState(services_).state.last_error, "offline");
  }
}

TEST_F(StartupCheckTest, NothingIsLookedUpWhenTheCheckDoesNotApply) {
  const struct {
    const char* name;
    std::vector<std::string> words;
    void (*setup)(shell::Services&);
  } cases[] = {
      {"a development build", {"site"}, [](shell::Services& s) { s.client_version = "dev"; }},
      {"self-upgrade disabled",
       {"site"},
       [](shell::Services& s) { s.build.self_upgrade_disabled = true; }},
      {"no package name", {"site"}, [](shell::Services& s) { s.build.npm_package_name = ""; }},
      {"a skipped command", {"doctor"}, [](shell::Services&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The setup functions change the shared services_, so both fields are put back before each
    // row. Otherwise "dev" from the first row would hide what the later rows test.
    services_.build = Build();
    services_.client_version = "1.0.0";
    c.setup(services_);
    ASSERT_TRUE(Check(c.words));
    EXPECT_EQ(lookups_, 0);
    EXPECT_EQ(err_.str(), "");
    // A load that fails here means that no record was written.
    EXPECT_FALSE(LoadUpdateState(services_).status);
  }
}

// Unlike a failed lookup, which is recorded and passed over, a refused registry comes back as an
// error, before any lookup is made.
TEST_F(StartupCheckTest, ARefusedRegistryStopsTheCommand) {
  env_.Set(kUpdateRegistryVar, "https://npm.corp.example");
  const auto checked = Check();
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().Text().find("refusing the update registry"), std::string::npos);
  EXPECT_EQ(lookups_, 0);
  // A skipped command is not stopped.
  EXPECT_TRUE(Check({"doctor"}));
}

// The lock names this test's own process, which is alive, and is dated now, so neither its owner
// nor its age makes it stale.
TEST_F(StartupCheckTest, TheLockIsWaitedOnEvenBeforeSkippedCommands) {
  const std::string lock =
      dir_.WriteFile("state/upgrade.lock", "{\"pid\":" + std::to_string(::getpid()) + "}");
  // The file system stamps the file with real time, while the lock's age is measured on the fake
  // clock.
  ASSERT_TRUE(platform::SetModTime(lock, clock_.WallNow()));
  std::stop_source stop;
  // Requested beforehand, so the wait ends by cancellation. The error comes back even for
  // "doctor", which shows that the wait comes before the skip rules.
  stop.request_stop();
  const auto checked =
      StartupUpdateCheck(util::Context(stop.get_token()), services_, {"doctor"}, err_);
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().Is(util::ErrorKind::kCancelled));
  EXPECT_EQ(lookups_, 0);

  // With a context that never ends the check goes on once the lock turns stale.
  ASSERT_TRUE(Check());
  EXPECT_EQ(lookups_, 1);
  // The wait itself prints nothing, and the lookup found no upgrade.
  EXPECT_EQ(err_.str(), "");
}

// The real lookup, with the 8-second limit shortened: a registry slower than the limit is a
// recorded failure, and the command goes on.
TEST_F(StartupCheckTest, ALookupSlowerThanTheLimitIsARecordedFailure) {
  testing::FakePlatform registry({.tls = true});
  registry.Route("GET", "/@openveld%2fveldrin",
                 {{.body = R"({"dist-tags":{"latest":"1.4.0"}})", .delay = 1500ms}});
  // Lets the client accept the certificate of the local TLS server.
  env_.Set("VELDRIN_CA_FILE", registry.CAFile());
  services_.build.default_registry = registry.base_url();
  // A null lookup selects the real one. It needs the system clock as well, because the server's
  // delay passes in real time.
  services_.update.lookup = nullptr;
  services_.clock = &platform::SystemClock();
  // Far below the server's 1500ms. If the limit did not hold, 1.4.0 would arrive and the phase
  // would be "checked".
  services_.update.lookup_timeout = 200ms;
  ASSERT_TRUE(Check());
  const UpdateState s = LoadUpdateState(services_).state;
  EXPECT_EQ(s.phase, "failed");
  EXPECT_NE(s.last_error, "");
  EXPECT_NE(err_.str().find("the check for a newer version failed"), std::string::npos);
}

}  // namespace
}  // namespace veldrin::selfupdate
