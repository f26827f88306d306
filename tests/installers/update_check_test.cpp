#include "installers/update_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace veldrin::installers {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakePlatform;
using testing::FakeReply;
using testing::ReadFile;

constexpr int64_t kMinute = 60'000;
constexpr int64_t kHour = 60 * kMinute;

TEST(UpdateCheckState, IsWrittenCompactWithTheFourKeysInOrder) {
  testing::TempDir dir;
  const std::string path = dir.Join("vendor/claude/update-check.json");
  ASSERT_TRUE(SaveUpdateCheckState(path, {}));
  EXPECT_EQ(ReadFile(path),
            R"({"lastCheckAt":0,"lastSuccessAt":0,"latestKnown":"","consecutiveFailures":0})");
  EXPECT_EQ(testing::ModeOf(path), 0644u);
  EXPECT_EQ(testing::ModeOf(dir.Join("vendor/claude")), 0755u);
  const UpdateCheckState state{.last_check_at = 1'700'000'000'123,
                               .last_success_at = -5,
                               .latest_known = "1.2.3",
                               .consecutive_failures = 2};
  ASSERT_TRUE(SaveUpdateCheckState(path, state));
  EXPECT_EQ(LoadUpdateCheckState(path), state);
}

TEST(UpdateCheckState, LoadsLenientlyAndNeverFails) {
  const struct {
    const char* name;
    const char* content;  // null: no file
    UpdateCheckState want;
  } cases[] = {
      {"missing", nullptr, {}},
      {"not JSON", "{not json", {}},
      {"not an object", "[1,2]", {}},
      {"one key of the wrong type",
       R"({"lastCheckAt":"soon","lastSuccessAt":7,"latestKnown":"2.0.0"})",
       {.last_success_at = 7, .latest_known = "2.0.0"}},
      {"negative failures", R"({"consecutiveFailures":-3,"lastCheckAt":9})", {.last_check_at = 9}},
      {"unknown keys", R"({"other":1,"consecutiveFailures":4})", {.consecutive_failures = 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.Join("state.json");
    if (c.content != nullptr) dir.WriteFile("state.json", c.content);
    EXPECT_EQ(LoadUpdateCheckState(path), c.want);
  }
}

TEST(UpdateCheckSuppressed, BacksOffByFailuresAndIsDueAtExactlyTheInterval) {
  const int64_t now = 1'800'000'000'000;
  const struct {
    const char* name;
    UpdateCheckState state;
    bool suppressed;
  } cases[] = {
      {"never checked", {}, false},
      {"success 29m59s ago", {.last_success_at = now - 30 * kMinute + 1000}, true},
      {"success exactly 30m ago", {.last_success_at = now - 30 * kMinute}, false},
      {"success in the future", {.last_success_at = now + kHour}, true},
      {"1 failure 9m ago", {.last_check_at = now - 9 * kMinute, .consecutive_failures = 1}, true},
      {"1 failure exactly 10m ago",
       {.last_check_at = now - 10 * kMinute, .consecutive_failures = 1},
       false},
      {"2 failures 59m ago",
       {.last_check_at = now - 59 * kMinute, .consecutive_failures = 2},
       true},
      {"2 failures exactly 1h ago",
       {.last_check_at = now - kHour, .consecutive_failures = 2},
       false},
      {"3 failures 5h ago", {.last_check_at = now - 5 * kHour, .consecutive_failures = 3}, true},
      {"5 failures 5h ago", {.last_check_at = now - 5 * kHour, .consecutive_failures = 5}, true},
      {"5 failures exactly 6h ago",
       {.last_check_at = now - 6 * kHour, .consecutive_failures = 5},
       false},
      {"failures, never attempted", {.consecutive_failures = 2}, false},
      {"failures with an attempt in the future",
       {.last_check_at = now + kMinute, .consecutive_failures = 1},
       true},
      {"a recent success does not hide the back-off",
       {.last_check_at = now - 11 * kMinute, .last_success_at = now, .consecutive_failures = 1},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UpdateCheckSuppressed(c.state, now), c.suppressed);
  }
}

TEST(IsNewerVersion, ComparesVersionsNumericallyAndOnlyWhenBothParse) {
  const struct {
    const char* installed;
    const char* latest;
    bool newer;
  } cases[] = {
      {"1.2.3", "1.10.0", true}, {"1.2.3", "1.2.3", false},     {"1.10.0", "1.2.3", false},
      {"", "1.2.3", false},      {"1.2.3", "", false},          {"dev", "1.2.3", false},
      {"1.2.3", "next", false},  {"1.0.0-beta", "1.0.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.installed) + " -> " + c.latest);
    EXPECT_EQ(IsNewerVersion(c.installed, c.latest), c.newer);
  }
}

class LatestLookupTest : public testing::CleanEnvTest {
 protected:
  util::Result<std::string> Fetch(FakeReply reply) {
    server_.Route("GET", "/pkg/latest", {std::move(reply)});
    return FetchLatestVersionDocument(util::Context(), server_.base_url() + "/pkg/latest");
  }
  FakePlatform server_;
};

TEST_F(LatestLookupTest, ReadsTheVersionAndRefusesWhatCannotReachNpm) {
  const struct {
    const char* name;
    FakeReply reply;
    const char* version;  // null: an error
    const char* error;    // the whole message, when it is fixed
  } cases[] = {
      {"version", {.body = R"({"name":"pkg","version":"1.3.0"})"}, "1.3.0", nullptr},
      {"no version", {.body = R"({"name":"pkg"})"}, "", nullptr},
      {"404", {.status = 404, .body = "{}"}, nullptr, "HTTP 404"},
      {"500", {.status = 500, .body = "oops"}, nullptr, "HTTP 500"},
      {"bad JSON", {.body = "{\"version\":"}, nullptr, nullptr},
      {"not an object",
       {.body = "[\"1.0.0\"]"},
       nullptr,
       "decode the version document: not a JSON object"},
      {"version of another type", {.body = R"({"version":1})"}, nullptr, nullptr},
      {"file spec",
       {.body = R"({"version":"file:../x"})"},
       nullptr,
       "the version \"file:../x\" is not \"latest\" or a semantic version"},
      {"a tag",
       {.body = R"({"version":"latest"})"},
       nullptr,
       "the version document names \"latest\" instead of a version"},
      {"over 1 MiB",
       {.body_size = kMaxLatestDocumentBytes + 1},
       nullptr,
       "the version document is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Fetch(c.reply);
    if (c.version != nullptr) {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, c.version);
      continue;
    }
    ASSERT_FALSE(got);
    if (c.error != nullptr) {
      EXPECT_EQ(got.error().Text(), c.error);
    }
  }
  const auto requests = server_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().Header("Accept"), "application/json");
}

TEST_F(LatestLookupTest, ASlowRegistryEndsAtTheDeadline) {
  server_.Route("GET", "/pkg/latest", {{.body = R"({"version":"1.0.0"})", .delay = 1s}});
  const auto start = std::chrono::steady_clock::now();
  auto got = FetchLatestVersionDocument(
      util::Context().WithDeadline(std::chrono::steady_clock::now() + 100ms),
      server_.base_url() + "/pkg/latest");
  EXPECT_FALSE(got);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
}

// One check's recording and notice, with the lookup and the terminal stood in for.
class RunUpdateCheckTest : public testing::CleanEnvTest {
 protected:
  UpdateCheck Check(util::Result<std::string> latest, bool terminal) {
    UpdateCheck check;
    check.state_path = home_.Join("state.json");
    check.display_name = "Tool";
    check.quiet_var = "VELDRIN_TEST_QUIET_UPDATE";
    check.fetch = [latest](const util::Context&) { return latest; };
    check.clock = &clock_;
    check.is_terminal = [terminal] { return terminal; };
    check.err = &err_;
    return check;
  }
  int64_t Now() { return UnixMillis(clock_); }
  FakeClock clock_;
  std::ostringstream err_;
};

TEST_F(RunUpdateCheckTest, FailuresAdvanceTheBackOffAndASuccessResetsIt) {
  const UpdateCheckState earlier{.last_check_at = 5, .last_success_at = 5, .latest_known = "1.0.0"};
  ASSERT_TRUE(SaveUpdateCheckState(home_.Join("state.json"), earlier));
  const auto failing = Check(util::Fail(util::Error("HTTP 404")), true);
  RunUpdateCheck(failing, "1.0.0");
  clock_.Advance(11min);
  RunUpdateCheck(failing, "1.0.0");
  UpdateCheckState state = LoadUpdateCheckState(home_.Join("state.json"));
  EXPECT_EQ(state, (UpdateCheckState{.last_check_at = Now(),
                                     .last_success_at = 5,
                                     .latest_known = "1.0.0",
                                     .consecutive_failures = 2}));
  EXPECT_EQ(err_.str(), "");

  clock_.Advance(2h);
  RunUpdateCheck(Check(std::string("1.1.0"), true), "1.0.0");
  state = LoadUpdateCheckState(home_.Join("state.json"));
  EXPECT_EQ(state, (UpdateCheckState{.last_check_at = Now(),
                                     .last_success_at = Now(),
                                     .latest_known = "1.1.0",
                                     .consecutive_failures = 0}));
  EXPECT_EQ(err_.str(), "A newer Tool is available: 1.0.0 -> 1.1.0.\n");
}

TEST_F(RunUpdateCheckTest, TheNoticeNeedsANewerVersionATerminalAndNoQuietSwitch) {
  const struct {
    const char* name;
    const char* installed;
    const char* latest;
    bool terminal;
    const char* quiet_var;
    const char* quiet;
    bool notice;
  } cases[] = {
      {"newer on a terminal", "1.2.3", "1.10.0", true, nullptr, nullptr, true},
      {"same version", "1.2.3", "1.2.3", true, nullptr, nullptr, false},
      {"unparsable installed", "local", "1.2.3", true, nullptr, nullptr, false},
      {"no terminal", "1.2.3", "1.10.0", false, nullptr, nullptr, false},
      {"component quiet", "1.2.3", "1.10.0", true, "VELDRIN_TEST_QUIET_UPDATE", "1", false},
      {"component quiet not exactly 1", "1.2.3", "1.10.0", true, "VELDRIN_TEST_QUIET_UPDATE", " 1",
       true},
      {"all notices quiet", "1.2.3", "1.10.0", true, "VELDRIN_QUIET", "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env;
    if (c.quiet_var != nullptr) env.Set(c.quiet_var, c.quiet);
    err_.str("");
    RunUpdateCheck(Check(std::string(c.latest), c.terminal), c.installed);
    EXPECT_EQ(!err_.str().empty(), c.notice) << err_.str();
    // Recorded whether shown or not.
    EXPECT_EQ(LoadUpdateCheckState(home_.Join("state.json")).latest_known, c.latest);
  }
}

}  // namespace
}  // namespace veldrin::installers
