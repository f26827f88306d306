// The computer commands as a user meets them: the real binary against the platform model.
#include <gtest/gtest.h>

#include "instances/names.h"
#include "support/fake_computer.h"
#include "support/fake_platform.h"
#include "support/pty_run.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace veldrin {
namespace {

using testing::RunProgram;
using testing::RunResult;
using testing::VeldrinBinary;

class ComputerE2E : public ::testing::Test {
 protected:
  void SetUp() override { computer_.AddInstance("i-1", "RUNNING"); }
  std::map<std::string, std::optional<std::string>> Env() {
    return testing::SignedInRunOptions(home_.path(), platform_.base_url(), "COMPUTER").env;
  }
  RunResult Run(const std::vector<std::string>& args, const std::string& stdin_data = "") {
    testing::RunOptions options =
        testing::SignedInRunOptions(home_.path(), platform_.base_url(), "COMPUTER");
    options.stdin_data = stdin_data;
    return RunProgram(VeldrinBinary(), args, options);
  }
  size_t Releases() const {
    return platform_.Count("POST", std::string(instances::kInstancePrefix) + "i-1/release");
  }
  testing::TempDir home_;
  testing::FakePlatform platform_;
  testing::FakeComputer computer_{platform_};
};

TEST_F(ComputerE2E, ReleaseAtATerminalProceedsOnlyOnY) {
  const struct {
    const char* answer;
    bool proceeds;
  } cases[] = {{"y\n", true}, {"Y\n", true}, {"yes\n", false}, {"n\n", false}, {"\n", false}};
  size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto r = testing::RunInPty(VeldrinBinary(), {"computer", "release", "i-1"}, Env(),
                               {{"[y/N] ", c.answer}});
    EXPECT_FALSE(r.timed_out) << r.screen;
    EXPECT_NE(r.screen.find("Release instance i-1? Its disk and data are deleted. [y/N] "),
              std::string::npos)
        << r.screen;
    sent += c.proceeds ? 1 : 0;
    EXPECT_EQ(Releases(), sent);
    EXPECT_EQ(r.exit_code, c.proceeds ? 0 : 1) << r.screen;
    const bool aborted = r.screen.find("Error: aborted") != std::string::npos;
    EXPECT_EQ(aborted, !c.proceeds) << r.screen;
  }
}

TEST_F(ComputerE2E, ReleaseFromAPipeNeedsYes) {
  RunResult refused = Run({"computer", "release", "i-1"}, "y\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "Error: standard input is not a terminal: pass --yes to confirm\n");
  EXPECT_EQ(Releases(), 0u);
  RunResult confirmed = Run({"computer", "release", "i-1", "--yes"});
  EXPECT_EQ(confirmed.exit_code, 0) << confirmed.err;
  EXPECT_EQ(confirmed.err, "Releasing instance i-1...\n");
  EXPECT_EQ(confirmed.out, R"({
  "code": 0,
  "data": {
    "instanceId": "i-1",
    "status": "accepted"
  },
  "message": "ok"
}
)");
  EXPECT_EQ(Releases(), 1u);
}

TEST_F(ComputerE2E, TheShippedEditionRefusesTheAgentTokenStep) {
  testing::RunOptions options = testing::HomeRunOptions(home_.path());
  for (auto& [k, v] : Env()) options.env[k] = v;
  options.env["VELDRIN_COMPUTER_AGENT_TOKEN"] = "1";
  RunResult r = RunProgram(VeldrinBinary(), {"computer", "list"}, options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: agent token failed: this build does not offer agent tokens\n");
  EXPECT_TRUE(platform_.Requests().empty());
  // Outside the group the step never runs.
  RunResult version = RunProgram(VeldrinBinary(), {"version"}, options);
  EXPECT_EQ(version.exit_code, 0) << version.err;
}

// The test build's clock runs 100 times faster: 5-second polls take 50 ms, the 300-second limit 3
// s.
TEST_F(ComputerE2E, WaitsPollOnTheirIntervalsUpToTheirLimits) {
  computer_.StatesAfterAction("i-1", {"REBOOTING", "ACTIVE"});
  testing::RunOptions options = testing::HomeRunOptions(home_.path());
  for (auto& [k, v] : Env()) options.env[k] = v;
  options.env["VELDRIN_TEST_TIME_SCALE"] = "100";

  RunResult rebooted =
      RunProgram(VeldrinBinary(), {"computer", "reboot", "i-1", "--wait"}, options);
  EXPECT_EQ(rebooted.exit_code, 0) << rebooted.err;
  EXPECT_EQ(rebooted.err,
            "Rebooting instance i-1...\nWaiting for instance i-1 to run again...\n"
            "  state: REBOOTING\nInstance i-1 is running.\n");
  EXPECT_NE(rebooted.out.find("\"status\": \"accepted\""), std::string::npos) << rebooted.out;

  computer_.AddOperation("op-1", {"running"});
  RunResult timed_out = RunProgram(
      VeldrinBinary(), {"computer", "suspend", "i-1", "--wait", "--timeout", "90s"}, options);
  EXPECT_EQ(timed_out.exit_code, 1);
  EXPECT_EQ(timed_out.out, "");
  EXPECT_EQ(timed_out.err.substr(timed_out.err.rfind("Error: ")),
            "Error: operation op-1 did not finish within 1m30s\n");
  // A request takes real time too, which the faster clock counts a hundredfold: at most one poll
  // every 3 seconds of it.
  const size_t polls = platform_.Count("GET", std::string(instances::kOperationPrefix) + "op-1");
  EXPECT_GE(polls, 1u);
  EXPECT_LE(polls, 29u);
}

}  // namespace
}  // namespace veldrin
