// `computer exec` as a user meets it: the real binary against the platform model, whose remote
// terminal is a real shell.
#include <gtest/gtest.h>

#include "support/fake_computer.h"
#include "support/fake_instance_channel.h"
#include "support/fake_platform.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace veldrin {
namespace {

class RemoteExecE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    computer_.AddInstance("i-1", "RUNNING");
    channel_.AddInstance("i-1");
    // The typed text goes to a shell; its output comes back as the terminal's.
    channel_.Terminal([](const std::string& typed) {
      testing::RunOptions options;
      options.stdin_data = typed;
      const testing::RunResult ran = testing::RunProgram("/bin/sh", {}, options);
      return std::vector<std::string>{"$ " + typed.substr(0, 20) + "\r\n", ran.out,
                                      testing::kCloseNormally};
    });
  }
  testing::RunResult Run(const std::vector<std::string>& args) {
    testing::RunOptions options =
        testing::SignedInRunOptions(home_.path(), platform_.base_url(), "COMPUTER");
    for (const auto& [key, value] : extra_env_) options.env[key] = value;
    return testing::RunProgram(testing::VeldrinBinary(), args, options);
  }
  std::map<std::string, std::string> extra_env_;
  testing::TempDir home_;
  testing::FakePlatform platform_;
  testing::FakeComputer computer_{platform_};
  testing::FakeInstanceChannel channel_{platform_};
};

TEST_F(RemoteExecE2E, OutputAndTheRemoteExitStatusPassThrough) {
  const struct {
    std::vector<std::string> words;
    int exit_code;
    const char* out;
  } cases[] = {
      {{"-u", "root", "i-1", "--", "sh", "-c", "'echo hi; exit 4'"}, 4, "hi\n"},
      {{"-u", "root", "--", "printf", "'%s|'", "-la", "--help"}, 0, "-la|--help|\n"},
      {{"-u", "root", "i-1", "--", "true"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    std::vector<std::string> args = {"computer", "exec"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const testing::RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(RemoteExecE2E, AMissingCommandIsAUsageError) {
  const testing::RunResult r = Run({"computer", "exec", "i-1", "--"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: usage: veldrin computer exec [instance-id] [-u user] -- <command>\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(RemoteExecE2E, TheDebugLogNeverShowsTheTicket) {
  extra_env_["VELDRIN_DEBUG"] = "24680";
  const testing::RunResult r = Run({"computer", "exec", "-u", "root", "i-1", "--", "true"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(channel_.Tickets(), (std::vector<std::string>{"ticket-1"}));
  EXPECT_EQ(r.err.find("ticket-1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/v1/computer/instances/i-1/channel?ticket="), std::string::npos) << r.err;
}

}  // namespace
}  // namespace veldrin
