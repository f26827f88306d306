/*
 * Covers the commands that create, suspend and upgrade an instance or make it the default, with
 * their request bodies, target choice and confirmation. Suspend and upgrade can wait for the
 * operation that the platform starts; the wait then prints the final operation record in place of
 * the envelope. Instances and operations are set up in the fixture's model first, and the recorded
 * POST and PUT requests show what was sent and in which order.
 */
#include "computer/lifecycle.h"

#include <gtest/gtest.h>

#include "computer_fixture.h"
#include "instances/names.h"

namespace veldrin::computer {
namespace {

using std::chrono::seconds;
using testing::FakeReply;

// A flag left out, or given with an empty value, adds no key to the body. A default is not sent
// either: --vm-type defaults to b, yet a plain create sends an empty object.
TEST_F(ComputerTest, CreateSendsOnlyWhatTheLineGave) {
  const struct {
    std::vector<std::string> words;
    const char* body;
  } cases[] = {
      {{"create"}, "{}"},
      {{"create", "ignored"}, "{}"},
      {{"create", "--vm-type", "b"}, R"({"vm_type":"b"})"},
      {{"create", "--instance-type", "large", "--timezone", "UTC", "--vm-type", "c"},
       R"({"instance_type":"large","timezone":"UTC","vm_type":"c"})"},
      {{"create", "--instance-type", "", "--wait"}, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    ASSERT_TRUE(Run(c.words));
    EXPECT_EQ(Sent("POST").back().body, c.body);
  }
  // --wait without an operation id prints the envelope without waiting.
  EXPECT_TRUE(clock_.Sleeps().empty());
  EXPECT_NE(out_.str().find("\"status\": \"creating\""), std::string::npos);
}

TEST_F(ComputerTest, OperationCommandsWaitForTheirOperation) {
  computer_.AddInstance("a/b", "RUNNING");
  // The second status ends the wait, so a finished state is recognised whatever its letter case,
  // and it is printed as the platform spelled it.
  computer_.AddOperation("op-9", {"pending", "Done"});
  ASSERT_TRUE(Run({"suspend", "a/b", "--wait", "--timeout", "90s"}));
  EXPECT_EQ(platform_.Count("POST", std::string(instances::kInstancePrefix) + "a%2Fb/suspend"), 1u);
  EXPECT_EQ(err_.str(),
            "Suspending instance a/b...\nWaiting for the suspension (operation op-9)...\n"
            "Operation op-9: pending\nOperation op-9: Done\n");
  EXPECT_EQ(out_.str(), "{\n  \"id\": \"op-9\",\n  \"status\": \"Done\"\n}\n");
  EXPECT_EQ(clock_.Sleeps(), (std::vector<util::Duration>{seconds(3), seconds(3)}));
}

TEST_F(ComputerTest, OperationWaitFailuresPrintNothing) {
  computer_.AddInstance("i-1", "RUNNING");
  computer_.AddOperation("op-1", {"running"});
  auto timed_out = RunComputerSuspend(util::Context(), Io(), {"i-1", false, true, seconds(90)});
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().Text(), "operation op-1 did not finish within 1m30s");
  computer_.AddOperation("op-2", {"failed"}, "");
  // A zero timeout does not expire at once: the wait still gets as far as seeing the failed
  // status. The operation was given an empty reason, which the message replaces with fixed words.
  auto failed = RunComputerUpgrade(util::Context(), Io(), {"i-1", true, true, seconds(0)});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "operation op-2 failed: no reason given");
  EXPECT_EQ(out_.str(), "");
}

// The stopped instance is added first but passed over for the running one. A single POST shows
// that nothing had to be resumed.
TEST_F(ComputerTest, OperationsWithoutAnIdChooseTheRunningInstance) {
  computer_.AddInstance("s-1", "STOPPED");
  computer_.AddInstance("r-1", "RUNNING");
  ASSERT_TRUE(Run({"suspend"}));
  EXPECT_EQ(Sent("POST").size(), 1u);
  EXPECT_EQ(Sent("POST").front().path, std::string(instances::kInstancePrefix) + "r-1/suspend");
}

TEST_F(ComputerTest, UpgradeResolvesTheTargetThenAsks) {
  computer_.AddInstance("s-1", "STOPPED");
  computer_.StatesAfterAction("s-1", {"RUNNING"});
  console_.lines = {"no"};
  auto st = RunComputerUpgrade(util::Context(), Io(), {std::nullopt, false, false, seconds(0)});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "aborted");
  // The instance was resumed before the question; the upgrade was not sent.
  EXPECT_EQ(Sent("POST").size(), 1u);
  EXPECT_EQ(Sent("POST").front().path, std::string(instances::kInstancePrefix) + "s-1/resume");
  // With the id given there is no target to look for, so the missing terminal stops the command
  // and the POST count stays at 1.
  console_.terminal = false;
  auto refused = RunComputerUpgrade(util::Context(), Io(), {"s-1", false, false, seconds(0)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "standard input is not a terminal: pass --yes to confirm");
  EXPECT_EQ(Sent("POST").size(), 1u);
}

TEST_F(ComputerTest, UseSendsTheIdAndPrintsTheEnvelope) {
  // The replies are served in order, success and then refusal. The printed data keeps z before a,
  // as received and not sorted.
  platform_.Route("PUT", instances::kDefaultInstancePath,
                  {FakeReply{200, R"({"code":0,"data":{"z":1,"a":2},"message":"ok"})"},
                   FakeReply{400, "bad id"}});
  ASSERT_TRUE(Run({"use", "i/1"}));
  // The id travels in the body, so its slash is not escaped as it would be in a path.
  EXPECT_EQ(Sent("PUT").back().body, R"({"instanceId":"i/1"})");
  EXPECT_EQ(err_.str(), "Default instance set to i/1.\n");
  EXPECT_EQ(out_.str(),
            "{\n  \"code\": 0,\n  \"data\": {\n    \"z\": 1,\n    \"a\": 2\n  },\n  \"message\": "
            "\"ok\"\n}\n");
  auto st = Run({"use", "x"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "set the default instance: API error (status 400): bad id");
}

}  // namespace
}  // namespace veldrin::computer
