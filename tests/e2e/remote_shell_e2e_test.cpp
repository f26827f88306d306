// `computer shell`, `ssh-key` and `ssh-install` as a user meets them: the real binary against the
// platform model of the instance channel.
#include <gtest/gtest.h>

#include "remote/ssh_names.h"
#include "support/fake_computer.h"
#include "support/fake_instance_channel.h"
#include "support/fake_platform.h"
#include "support/pty_run.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace veldrin {
namespace {

// Runs the built binary in a temporary home against a fake platform that holds one running
// instance, i-1. SetUp() gives that instance a terminal which echoes typed text and reports its
// own exit when the text contains "exit". Tests reach it through a pseudo-terminal with Env() or
// through a pipe with Run(). The key test adds file handlers that keep the remote file in a local
// string, so what one program run writes is what the next one reads.
class RemoteShellE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    computer_.AddInstance("i-1", "RUNNING");
    channel_.AddInstance("i-1");
    channel_.Terminal([](const std::string& typed) -> std::vector<std::string> {
      std::vector<std::string> out = {"you typed " + typed};
      // Text without "exit", such as "ls", gets the echo alone, so the session stays open until
      // something else ends it.
      if (typed.find("exit") != std::string::npos) {
        out.push_back(
            testing::FakeInstanceChannel::Notification(std::string(remote::kShellExitMethod), {}));
      }
      return out;
    });
  }
  std::map<std::string, std::optional<std::string>> Env() const {
    return testing::SignedInRunOptions(home_.path(), platform_.base_url(), "COMPUTER").env;
  }
  testing::RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    testing::RunOptions options =
        testing::SignedInRunOptions(home_.path(), platform_.base_url(), "COMPUTER");
    options.stdin_data = input;
    return testing::RunProgram(testing::VeldrinBinary(), args, options);
  }

  testing::TempDir home_;
  // Must stay above computer_ and channel_: both are built from platform_, and members are
  // initialized in declaration order and destroyed in reverse.
  testing::FakePlatform platform_;
  testing::FakeComputer computer_{platform_};
  testing::FakeInstanceChannel channel_{platform_};
};

TEST_F(RemoteShellE2E, CtrlCAtTheTerminalEndsTheSessionWithStatusZero) {
  // Each pair holds the text to wait for and the keys to type once it shows. "\x03" is the byte of
  // Ctrl-C; it goes out after the echo of "ls" has proved that the session works.
  const testing::PtyResult r =
      testing::RunInPty(testing::VeldrinBinary(), {"computer", "shell"}, Env(),
                        {{"Ctrl-C ends the session.", "ls\n"}, {"you typed ls", "\x03"}});
  ASSERT_FALSE(r.timed_out) << r.screen;
  EXPECT_EQ(r.exit_code, 0) << r.screen;
  EXPECT_EQ(r.screen.find("Error"), std::string::npos) << r.screen;
  // The notice of a remote exit must be absent, since it was the local key that ended the session.
  EXPECT_EQ(r.screen.find("has exited"), std::string::npos) << r.screen;
}

TEST_F(RemoteShellE2E, PipedInputRunsUntilTheRemoteShellExits) {
  const testing::RunResult r = Run({"computer", "shell", "i-1", "--rows", "10"}, "exit\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "you typed exit\n");
  // The status lines keep to standard error, so standard output holds the remote text alone. The
  // 10 comes from --rows; the 120 is the width used when the command line gives none.
  EXPECT_EQ(r.err,
            "Terminal term-1 open (120x10); Ctrl-C ends the session.\n"
            "The remote shell has exited.\n");
}

TEST_F(RemoteShellE2E, TheKeyIsMadeOnceAndInstalledOnce) {
  std::string stored;
  channel_.Handle("fs/read", [&stored](const nlohmann::json& m) -> std::vector<std::string> {
    return {testing::FakeInstanceChannel::Result(m["id"], {{"content", stored}})};
  });
  channel_.Answer("fs/mkdir", nullptr);
  channel_.Handle("fs/write", [&stored](const nlohmann::json& m) -> std::vector<std::string> {
    // Appends instead of replacing, so a key that is written twice shows up as a doubled text.
    stored += m["params"]["content"].get<std::string>();
    return {testing::FakeInstanceChannel::Result(m["id"], nullptr)};
  });

  const testing::RunResult key = Run({"computer", "ssh-key"});
  ASSERT_EQ(key.exit_code, 0) << key.err;
  const std::string key_path = home_.Join(".ssh/" + std::string(remote::kSSHKeyFileName));
  EXPECT_EQ(key.err, "Created the SSH key pair " + key_path + "\n");
  EXPECT_EQ(testing::ModeOf(home_.Join(".ssh")), 0700u);
  EXPECT_EQ(testing::ModeOf(key_path), 0600u);
  // The private key never reaches the output.
  EXPECT_EQ(key.out.find("PRIVATE"), std::string::npos);

  // The first run finds an empty remote file and writes the key. The second reads that key back
  // and must add nothing, or `stored` would no longer equal the one line printed by ssh-key.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const testing::RunResult installed = Run({"computer", "ssh-install", "i-1", "-u", "root"});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_EQ(stored, key.out);
  }
}

}  // namespace
}  // namespace veldrin
