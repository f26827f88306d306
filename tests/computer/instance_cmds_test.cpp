/*
 * Drives the commands that read or change a single instance and compares the exact text on both
 * output streams, the requests sent and the time slept. Progress and warnings are expected on the
 * error stream, while the output stream holds only the JSON envelope and stays empty when a wait
 * times out. Most tests use the fixture's instance model; those that need a failing or
 * hand-written list point the global base URL at a bare platform of their own. Waiting runs on the
 * fake clock, so a five-minute limit passes without real delay.
 */
#include "computer/instance_cmds.h"

#include <gtest/gtest.h>

#include "computer_fixture.h"
#include "instances/names.h"

namespace veldrin::computer {
namespace {

using std::chrono::seconds;
using testing::FakePlatform;
using testing::FakeReply;

// The id must already be percent-escaped, because it is joined as it stands: instance r/1 is
// passed as r%2F1.
std::string Path(const std::string& escaped_id, const std::string& suffix = "") {
  return instances::kInstancePrefix + escaped_id + suffix;
}

TEST_F(ComputerTest, ListAndGetPrintTheWholeEnvelope) {
  computer_.AddInstance("i-1", "RUNNING", "1.2.3.4");
  settings::Settings().output_mode = "table";  // a record prints as JSON all the same
  ASSERT_TRUE(Run({"list", "extra", "words"}));
  EXPECT_EQ(out_.str(), R"({
  "code": 0,
  "data": {
    "instances": [
      {
        "break_change_available": false,
        "eipAddress": "1.2.3.4",
        "id": "i-1",
        "state": "RUNNING",
        "upgradeable": false
      }
    ],
    "total": 1
  },
  "message": "ok"
}
)");
  // The stream collects the output of every run, so it is emptied before the next exact
  // comparison.
  out_.str("");
  ASSERT_TRUE(Run({"get", "i-1"}));
  EXPECT_EQ(out_.str(), R"({
  "code": 0,
  "data": {
    "break_change_available": false,
    "id": "i-1",
    "state": "RUNNING",
    "upgradeable": false
  },
  "message": "ok"
}
)");
  auto missing = Run({"get", "nope"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            R"(get instance: API error (status 404): {"message":"no route"})");
}

// The rows fix the order of the checks: x must be in the list, must not be running and must be
// resumable, and only then do other instances count. State names match in either letter case. With
// a running before x and b active after it, the error names b, the last one found.
TEST_F(ComputerTest, ResumeChecksTheListInOrderBeforeSending) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> list;
    const char* error;  // empty: sent
  } cases[] = {
      {"not found", {{"a", "STOPPED"}}, "instance x not found"},
      {"running", {{"x", "Running"}}, "instance x is already running"},
      {"not resumable",
       {{"x", "DELETING"}},
       "instance x cannot be resumed from state \"DELETING\""},
      {"empty state", {{"x", ""}}, "instance x cannot be resumed from state \"\""},
      {"another runs, the last named",
       {{"a", "RUNNING"}, {"x", "stopped"}, {"b", "active"}},
       "cannot resume x: instance b is already running"},
      {"lower-case stopped", {{"x", "stopped"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh platform for each case lets the list be written by hand and starts the request count
    // at zero. The base URL must be set again each time, since the previous platform is gone by
    // then.
    FakePlatform plain;
    settings::Settings().base_url = plain.base_url();
    std::string body = R"({"code":0,"data":{"instances":[)";
    for (size_t i = 0; i < c.list.size(); ++i) {
      // Doubled braces are fmt's escape for literal ones, and the comma goes before each entry but
      // the first. The closing brackets are added when the route is set up.
      body += fmt::format(R"({}{{"id":"{}","state":"{}"}})", i == 0 ? "" : ",", c.list[i].first,
                          c.list[i].second);
    }
    plain.Route("GET", instances::kInstancesPath, {FakeReply{200, body + "]}}"}});
    plain.Route("POST", Path("x", "/resume"), {FakeReply{200, R"({"data":{"operationId":"o"}})"}});
    auto st = RunComputerResume(util::Context(), Io(), {"x", false});
    if (*c.error == '\0') {
      ASSERT_TRUE(st) << st.error().Text();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.error);
    }
    EXPECT_EQ(plain.Count("POST", Path("x", "/resume")), *c.error == '\0' ? 1u : 0u);
  }
}

TEST_F(ComputerTest, ResumeWarnsWhenTheListFailsAndSendsAnyway) {
  FakePlatform plain;
  settings::Settings().base_url = plain.base_url();
  plain.Route("GET", instances::kInstancesPath, {FakeReply{403, "no"}});
  plain.Route("POST", Path("x", "/resume"), {FakeReply{200, R"({"code":0,"data":{}})"}});
  ASSERT_TRUE(RunComputerResume(util::Context(), Io(), {"x", false}));
  // A failed list check is only a warning: the resume still goes out, and the warning stays off
  // the output stream so that the JSON there can be parsed.
  EXPECT_EQ(err_.str(),
            "Warning: could not check the instance list: API error (status 403): no\n"
            "Resuming instance x...\n");
  // The reply had no message field, yet the printed envelope has one, empty: the three outer
  // fields are written even when absent from the reply.
  EXPECT_EQ(out_.str(), "{\n  \"code\": 0,\n  \"data\": {},\n  \"message\": \"\"\n}\n");
}

TEST_F(ComputerTest, ResumeWaitEndsOnTheSecondPollAndPrintsTheResumeEnvelope) {
  computer_.AddInstance("s-1", "STOPPED");
  // The operation stays at running throughout, so the wait can only end because the instance's own
  // state turns active.
  computer_.AddOperation("op-1", {"running"});
  computer_.StatesAfterAction("s-1", {"STARTING", "ACTIVE"});
  ASSERT_TRUE(RunComputerResume(util::Context(), Io(), {"s-1", true}));
  EXPECT_EQ(err_.str(),
            "Resuming instance s-1...\nWaiting for instance s-1 to run...\n  state: STARTING\n"
            "Instance s-1 is running.\n");
  EXPECT_EQ(out_.str(), R"({
  "code": 0,
  "data": {
    "operationId": "op-1",
    "status": "accepted"
  },
  "message": "ok"
}
)");
  // One sleep comes before each poll: STARTING is seen after 3 seconds and ACTIVE after 6.
  EXPECT_EQ(clock_.Sleeps(), (std::vector<util::Duration>{seconds(3), seconds(3)}));
}

TEST_F(ComputerTest, ResumeWaitTimesOutAfter300Seconds) {
  computer_.AddInstance("s-1", "STOPPED");
  computer_.StatesAfterAction("s-1", {"STARTING"});
  auto st = RunComputerResume(util::Context(), Io(), {"s-1", true});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "instance s-1 did not start running within 5m0s");
  // Polls fall at 3, 6 and so on up to 297 seconds, which makes 99; the 100th would land on the
  // 300-second limit and is not made.
  EXPECT_EQ(computer_.Polls("s-1"), 99u);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ComputerTest, RebootWaitsOnlyWhenAsked) {
  computer_.AddInstance("r/1", "RUNNING");
  ASSERT_TRUE(RunComputerReboot(util::Context(), Io(), {"r/1", false}));
  EXPECT_EQ(computer_.Polls("r/1"), 0u);
  EXPECT_EQ(platform_.Count("POST", Path("r%2F1", "/reboot")), 1u);

  // Set after the first reboot, so these states play out behind the second one, which waits.
  computer_.StatesAfterAction("r/1", {"rebooting", "running"});
  err_.str("");
  out_.str("");
  ASSERT_TRUE(RunComputerReboot(util::Context(), Io(), {"r/1", true}));
  EXPECT_EQ(err_.str(),
            "Rebooting instance r/1...\nWaiting for instance r/1 to run again...\n"
            "  state: rebooting\nInstance r/1 is running.\n");
  EXPECT_NE(out_.str().find("\"status\": \"accepted\""), std::string::npos);

  // Lookups that keep failing run into the limit.
  FakePlatform plain;
  settings::Settings().base_url = plain.base_url();
  // Only the reboot is routed here, so each state lookup fails. A failed lookup does not end the
  // wait, since the instance may be unreachable while it restarts.
  plain.Route("POST", Path("x", "/reboot"), {FakeReply{200, "{}"}});
  out_.str("");
  auto st = RunComputerReboot(util::Context(), Io(), {"x", true});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "instance x did not start running within 5m0s");
  // The count fits one lookup every 5 seconds, from 5 up to 295, with none at the 300-second limit
  // itself.
  EXPECT_EQ(plain.Count("GET", Path("x")), 59u);
  EXPECT_EQ(out_.str(), "");
}

// Only the first word of the answer counts, and it must be y or Y: "  Y please" is accepted, while
// "yes" is refused.
TEST_F(ComputerTest, ReleaseAsksUnlessYes) {
  computer_.AddInstance("i-1", "RUNNING");
  const struct {
    const char* name;
    bool terminal;
    bool yes;
    const char* answer;
    const char* error;  // empty: sent
  } cases[] = {
      {"y", true, false, "y", ""},
      {"Y with more words", true, false, "  Y please", ""},
      {"yes", true, false, "yes", "aborted"},
      {"n", true, false, "n", "aborted"},
      {"empty", true, false, "", "aborted"},
      {"no terminal", false, false, "y", "standard input is not a terminal: pass --yes to confirm"},
      {"--yes without a terminal", false, true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replacing the whole console clears the read counter and drops an answer that the previous
    // case left unread.
    console_ = FakeConsole();
    console_.terminal = c.terminal;
    console_.lines = {c.answer};
    const size_t before = platform_.Count("POST", Path("i-1", "/release"));
    auto st = RunComputerRelease(util::Context(), Io(), {"i-1", c.yes});
    const bool sent = *c.error == '\0';
    if (sent) {
      ASSERT_TRUE(st) << st.error().Text();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.error);
    }
    EXPECT_EQ(platform_.Count("POST", Path("i-1", "/release")), before + (sent ? 1 : 0));
    // The question is read once, and only if there is a terminal and no --yes. Without a terminal
    // the command refuses before reading, although an answer is queued.
    EXPECT_EQ(console_.reads, c.terminal && !c.yes ? 1u : 0u);
  }
}

TEST_F(ComputerTest, WakeupPrintsTheEnvelopeAndFailuresCarryTheirContext) {
  computer_.AddInstance("i-1", "STOPPED");
  ASSERT_TRUE(RunComputerWakeup(util::Context(), Io(), "i-1"));
  EXPECT_EQ(err_.str(), "Waking up instance i-1...\n");
  EXPECT_NE(out_.str().find("\"instanceId\": \"i-1\""), std::string::npos);
  const struct {
    const char* name;
    std::function<util::Status()> run;
    // Instance z was never added, so the model has no route for it, and each command must put its
    // own action in front of the same API error.
    const char* error;
  } cases[] = {
      {"wakeup", [&] { return RunComputerWakeup(util::Context(), Io(), "z"); },
       "wake up instance: API error (status 404): {\"message\":\"no route\"}"},
      {"release",
       [&] {
         // The confirmation is given up front, so the error comes from the request and not from
         // the question.
         return RunComputerRelease(util::Context(), Io(), {"z", true});
       },
       "release instance: API error (status 404): {\"message\":\"no route\"}"},
      {"reboot",
       [&] {
         // Waiting is asked for, yet the refused request ends the command before a wait could hide
         // the error.
         return RunComputerReboot(util::Context(), Io(), {"z", true});
       },
       "reboot instance: API error (status 404): {\"message\":\"no route\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.run();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace veldrin::computer
