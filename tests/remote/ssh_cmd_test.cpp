#include "remote/ssh_cmd.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fs_fixture.h"
#include "remote/ssh_keys.h"
#include "remote/ssh_names.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/fake_computer.h"
#include "support/fake_instance_channel.h"
#include "support/fake_platform.h"
#include "support/processes.h"
#include "util/strings.h"

namespace veldrin::remote {
namespace {

using instances::Json;
using testing::ReadFile;

TEST(SSHArguments, WithoutAProxyTheTargetComesLast) {
  for (int port : {22, 2222, 0, -1}) {
    SCOPED_TRACE(port);
    auto args = SSHArguments("/k/id", "alice", "203.0.113.7", port, "");
    ASSERT_TRUE(args) << args.error().Text();
    EXPECT_EQ(*args, (std::vector<std::string>{"-i", "/k/id", "-o", std::string(kSSHHostKeyOption),
                                               "-p", std::to_string(port), "alice@203.0.113.7"}));
  }
}

TEST(SSHArguments, AnAcceptedProxyPutsItsCommandFirst) {
  const std::pair<std::string, std::string> cases[] = {
      {"socks5://127.0.0.1:1080", "ProxyCommand=nc -X 5 -x 127.0.0.1:1080 %h %p"},
      {"socks5h://proxy.example.test:1080",
       "ProxyCommand=nc -X 5 -x proxy.example.test:1080 %h %p"},
      {"SOCKS5://[::1]:1080", "ProxyCommand=nc -X 5 -x [::1]:1080 %h %p"},
      {"http://proxy.example.test:3128",
       "ProxyCommand=nc -X connect -x proxy.example.test:3128 %h %p"},
      {"https://proxy.example.test", "ProxyCommand=nc -X connect -x proxy.example.test %h %p"},
      // The scheme in any letter case, as the HTTP clients accept it.
      {"HTTP://proxy.example.test:3128",
       "ProxyCommand=nc -X connect -x proxy.example.test:3128 %h %p"},
      {"Https://proxy.example.test", "ProxyCommand=nc -X connect -x proxy.example.test %h %p"},
      {"Socks5://127.0.0.1:1080", "ProxyCommand=nc -X 5 -x 127.0.0.1:1080 %h %p"},
      {"socks5H://proxy.example.test:1080",
       "ProxyCommand=nc -X 5 -x proxy.example.test:1080 %h %p"},
  };
  for (const auto& [proxy, option] : cases) {
    SCOPED_TRACE(proxy);
    auto args = SSHArguments("/k/id", "veldrin", "h.example.test", 22, proxy);
    ASSERT_TRUE(args) << args.error().Text();
    ASSERT_EQ(args->size(), 9u);
    EXPECT_EQ((*args)[0], "-o");
    EXPECT_EQ((*args)[1], option);
    EXPECT_EQ(args->back(), "veldrin@h.example.test");
  }
  // A setting that is neither kind is not a proxy for ssh.
  auto other = SSHArguments("/k/id", "veldrin", "h", 22, "ftp://proxy.example.test:21");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->size(), 7u);
}

TEST(SSHArguments, RefusesAProxyAddressThatCouldChangeTheCommand) {
  const std::pair<std::string, std::string> cases[] = {
      {"socks5://proxy.example.test:1080;touch /tmp/x",
       "the SOCKS proxy address proxy.example.test:1080;touch /tmp/x cannot be handed to ssh"},
      {"socks5://a b:1", "the SOCKS proxy address a b:1 cannot be handed to ssh"},
      {"http://$(id):80", "the HTTP proxy address $(id):80 cannot be handed to ssh"},
      {"http://'p':80", "the HTTP proxy address 'p':80 cannot be handed to ssh"},
      {"http://proxy.example.test:3128/",
       "the HTTP proxy address proxy.example.test:3128/ cannot "
       "be handed to ssh"},
      // The password of the setting never reaches the message.
      {"socks5://user:s3cret@proxy.example.test:1080",
       "the SOCKS proxy address user:***@proxy.example.test:1080 cannot be handed to ssh"},
      {"http://user:s3cret@proxy.example.test:3128",
       "the HTTP proxy address user:***@proxy.example.test:3128 cannot be handed to ssh"},
  };
  for (const auto& [proxy, message] : cases) {
    SCOPED_TRACE(proxy);
    auto args = SSHArguments("/k/id", "veldrin", "h", 22, proxy);
    ASSERT_FALSE(args);
    EXPECT_EQ(args.error().Text(), message);
  }
}

TEST(SSHRemoteHome, RootLivesInRootAndOthersUnderHome) {
  EXPECT_EQ(RemoteHomeDir("root"), "/root");
  EXPECT_EQ(RemoteHomeDir("alice"), "/home/alice");
  EXPECT_EQ(RemoteHomeDir("Root"), "/home/Root");
  EXPECT_EQ(RemoteHomeDir(""), "/home/");
}

// A file service that records the calls and answers each method from a script.
struct FakeFs : RPCCaller {
  struct Request {
    std::string method;
    Json params;
  };
  std::vector<Request> calls;
  std::map<std::string, util::Result<std::string>> answers;

  util::Result<std::string> Call(const std::string& method, const Json& params) override {
    calls.push_back({method, params});
    auto it = answers.find(method);
    return it == answers.end() ? util::Result<std::string>("{}") : it->second;
  }
  // The channel's view of this test-owned service.
  std::unique_ptr<RPCCaller> AsCaller() { return std::make_unique<ForwardingCaller>(*this); }
  std::vector<std::string> Methods() const {
    std::vector<std::string> out;
    for (const Request& c : calls) out.push_back(c.method);
    return out;
  }
};

constexpr const char* kLine =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea";

util::Result<std::string> Content(const std::string& text) {
  return Json{{"content", text}}.dump();
}

TEST(InstallAuthorizedKey, AppendsTheLineBelowTheUsersHome) {
  const std::pair<std::string, std::string> users[] = {
      {"root", "/root"}, {"alice", "/home/alice"}, {"veldrin", "/home/veldrin"}};
  for (const auto& [user, home] : users) {
    SCOPED_TRACE(user);
    FakeFs fs;
    fs.answers.emplace("fs/read", util::Failf("fs/read: no such file"));
    std::ostringstream err;
    ASSERT_TRUE(InstallAuthorizedKey(fs, err, "i-1", user, kLine));
    EXPECT_EQ(err.str(), "Installing the SSH key on instance i-1...\n");
    ASSERT_EQ(fs.Methods(), (std::vector<std::string>{"fs/read", "fs/mkdir", "fs/write"}));
    EXPECT_EQ(fs.calls[0].params.dump(),
              Json({{"path", home + "/.ssh/authorized_keys"}, {"encoding", "utf-8"}}).dump());
    EXPECT_EQ(fs.calls[1].params.dump(),
              Json({{"path", home + "/.ssh"}, {"recursive", true}}).dump());
    EXPECT_EQ(fs.calls[2].params.dump(), Json({{"path", home + "/.ssh/authorized_keys"},
                                               {"content", std::string(kLine) + "\n"},
                                               {"encoding", "utf-8"},
                                               {"createParents", true},
                                               {"append", true}})
                                             .dump());
  }
}

TEST(InstallAuthorizedKey, WritesNothingWhenTheKeyIsThereUnderAnyComment) {
  const std::string present[] = {
      std::string(kLine) + " other-comment\n",
      "ssh-rsa AAAAB3 x\nno-pty " + std::string(kLine),
      std::string(kLine),
  };
  for (const std::string& content : present) {
    SCOPED_TRACE(content);
    FakeFs fs;
    fs.answers.emplace("fs/read", Content(content));
    std::ostringstream err;
    ASSERT_TRUE(InstallAuthorizedKey(fs, err, "i-1", "veldrin", std::string(kLine) + " c"));
    EXPECT_EQ(fs.Methods(), std::vector<std::string>{"fs/read"});
    EXPECT_EQ(err.str(), "");
  }
}

TEST(InstallAuthorizedKey, AnUnreadableFileCountsAsEmpty) {
  const util::Result<std::string> reads[] = {
      util::Failf("fs/read: timed out"),
      std::string(""),
      std::string("not json"),
      std::string("[1]"),
      std::string(R"({"content":7})"),
      // Another key, without a line break at its end: the line is appended directly after it.
      Content("ssh-rsa AAAAB3 other"),
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read ? *read : read.error().Text());
    FakeFs fs;
    fs.answers.emplace("fs/read", read);
    fs.answers.emplace("fs/mkdir", util::Failf("fs/mkdir: exists"));  // ignored
    std::ostringstream err;
    ASSERT_TRUE(InstallAuthorizedKey(fs, err, "i-1", "veldrin", kLine));
    ASSERT_EQ(fs.calls.size(), 3u);
    EXPECT_EQ(fs.calls[2].params["content"], std::string(kLine) + "\n");
  }
}

TEST(InstallAuthorizedKey, AFailedAppendIsTheError) {
  FakeFs fs;
  fs.answers.emplace("fs/write", util::Failf("fs/write: disk full"));
  std::ostringstream err;
  auto st = InstallAuthorizedKey(fs, err, "i-1", "root", kLine);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "append to /root/.ssh/authorized_keys: fs/write: disk full");
}

// A signed-in client against a FakePlatform with its computers, a temporary home with the key
// folder, and an "ssh" on the PATH that records its arguments and exits as told.
class SSHCommandTest : public testing::CleanEnvTest {
 protected:
  void SetUp() override {
    settings::Settings().base_url = platform_.base_url();
    settings::Settings().access_token = "user-token";
    key_path_ = home_.Join("keys/id");
    testing::WriteScript(bin_, "ssh",
                         "printf '%s\\n' \"$@\" > " + bin_.Join("args") + "\nexit $(cat " +
                             bin_.Join("status") + ")\n");
    bin_.WriteFile("status", "0");
    env_.Set("PATH", bin_.path() + ":/usr/bin:/bin");
  }

  SSHIo Io() { return {&out_, &err_, {&clock_, &err_}}; }
  SSHOptions Options(const std::string& id) {
    SSHOptions options;
    options.id = id;
    options.key_path = key_path_;
    return options;
  }
  std::vector<std::string> SSHArgs() const {
    std::vector<std::string> args = util::Split(ReadFile(bin_.Join("args")), '\n');
    if (!args.empty() && args.back().empty()) args.pop_back();
    return args;
  }

  testing::FakePlatform platform_;
  testing::FakeComputer computer_{platform_};
  testing::FakeClock clock_;
  testing::TempDir bin_;
  std::string key_path_;
  std::ostringstream out_, err_;
};

TEST_F(SSHCommandTest, KeyCommandCreatesThePairOnceAndPrintsTheLine) {
  ASSERT_TRUE(RunComputerSSHKey(Io(), {key_path_}));
  const std::string line = std::string(util::TrimSpace(ReadFile(key_path_ + ".pub")));
  EXPECT_EQ(out_.str(), line + "\n");
  EXPECT_EQ(err_.str(), "Created the SSH key pair " + key_path_ + "\n");
  out_.str("");
  err_.str("");
  ASSERT_TRUE(RunComputerSSHKey(Io(), {key_path_}));
  EXPECT_EQ(out_.str(), line + "\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(SSHCommandTest, KeyCommandFailsOnABrokenPairAndPrintsNothing) {
  home_.WriteFile("keys/id", "private");
  auto st = RunComputerSSHKey(Io(), {key_path_});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with("read the public SSH key: ")) << st.error().Text();
  EXPECT_EQ(out_.str(), "");
}

TEST_F(SSHCommandTest, RunsSshAgainstThePublicAddress) {
  computer_.AddInstance("i-1", "running", "203.0.113.7");
  SSHOptions options = Options("i-1");
  options.user = "root";
  options.port = 2200;
  ASSERT_TRUE(RunComputerSSH(util::Context(), Io(), options));
  EXPECT_EQ(SSHArgs(),
            (std::vector<std::string>{"-i", key_path_, "-o", std::string(kSSHHostKeyOption), "-p",
                                      "2200", "root@203.0.113.7"}));
  EXPECT_EQ(err_.str(), "Created the SSH key pair " + key_path_ + "\n");
}

TEST_F(SSHCommandTest, WithoutAnIdTheRunningInstanceIsUsed) {
  computer_.AddInstance("i-0", "STOPPED", "198.51.100.1");
  computer_.AddInstance("i-2", "RUNNING", "198.51.100.2");
  SSHOptions options = Options("");
  options.proxy = "socks5://127.0.0.1:1080";
  ASSERT_TRUE(RunComputerSSH(util::Context(), Io(), options));
  const std::vector<std::string> args = SSHArgs();
  ASSERT_EQ(args.size(), 9u);
  EXPECT_EQ(args[1], "ProxyCommand=nc -X 5 -x 127.0.0.1:1080 %h %p");
  EXPECT_EQ(args.back(), "veldrin@198.51.100.2");
}

TEST_F(SSHCommandTest, ExitStatusDecidesTheHint) {
  computer_.AddInstance("i-1", "RUNNING", "203.0.113.7");
  const struct {
    const char* status;
    bool hint;
  } cases[] = {{"255", true}, {"1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    bin_.WriteFile("status", c.status);
    err_.str("");
    auto st = RunComputerSSH(util::Context(), Io(), Options("i-1"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), std::string("ssh: exit status ") + c.status);
    EXPECT_EQ(err_.str().find("ssh could not sign in to instance i-1: install the key with "
                              "`veldrin computer ssh-install i-1` and check that the instance "
                              "runs\n") != std::string::npos,
              c.hint)
        << err_.str();
  }
}

TEST_F(SSHCommandTest, AMissingSshIsTheStartErrorWithoutTheHint) {
  computer_.AddInstance("i-1", "RUNNING", "203.0.113.7");
  env_.Set("PATH", home_.path());
  auto st = RunComputerSSH(util::Context(), Io(), Options("i-1"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(util::ErrorKind::kNotFound)) << st.error().Text();
  EXPECT_EQ(err_.str().find("could not sign in"), std::string::npos);
}

TEST_F(SSHCommandTest, StateAddressAndKeyFailures) {
  computer_.AddInstance("stopped", "Suspended", "203.0.113.1");
  computer_.AddInstance("odd", "creating", "203.0.113.2");
  computer_.AddInstance("bare", "RUNNING");
  const std::pair<std::string, std::string> cases[] = {
      {"stopped",
       "instance stopped is Suspended: start it with `veldrin computer resume stopped` first"},
      {"odd", "instance odd is not running (state creating)"},
      {"bare", "instance bare has no public address"},
      // Not listed: its state cannot be read, so the check passes and the address is missing.
      {"gone", "instance gone has no public address"},
  };
  for (const auto& [id, message] : cases) {
    SCOPED_TRACE(id);
    auto st = RunComputerSSH(util::Context(), Io(), Options(id));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), message);
  }
  EXPECT_EQ(ReadFile(bin_.Join("args")), "");  // ssh never ran
}

TEST_F(SSHCommandTest, ARefusedStateMakesNoKey) {
  computer_.AddInstance("stopped", "STOPPED", "203.0.113.1");
  ASSERT_FALSE(RunComputerSSH(util::Context(), Io(), Options("stopped")));
  EXPECT_FALSE(platform::StatPath(key_path_));
}

TEST_F(SSHCommandTest, ABrokenKeyPairNamesTheInstanceOnly) {
  computer_.AddInstance("i-1", "RUNNING", "203.0.113.7");
  home_.WriteFile("keys/id", "private");
  auto st = RunComputerSSH(util::Context(), Io(), Options("i-1"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "the local SSH key for instance i-1 cannot be prepared");
  EXPECT_EQ(ReadFile(home_.Join("keys/id")), "private");
}

TEST_F(SSHCommandTest, SetupInstallsTheKeyAndClosesTheConnection) {
  FakeFs fs;
  fs.answers.emplace("fs/read", util::Failf("fs/read: no such file"));
  std::vector<std::string> dialled;
  bool closed = false;
  const FsDial dial = [&](const util::Context&, const std::string& id) {
    dialled.push_back(id);
    return util::Result<FsChannel>(FsChannel{fs.AsCaller(), [&closed] { closed = true; }});
  };
  SSHSetupOptions options{"a/b", "alice", key_path_};
  ASSERT_TRUE(RunComputerSSHSetup(util::Context(), Io(), options, dial));
  EXPECT_EQ(dialled, std::vector<std::string>{"a/b"});
  EXPECT_TRUE(closed);
  const std::string line = std::string(util::TrimSpace(ReadFile(key_path_ + ".pub")));
  ASSERT_EQ(fs.calls.size(), 3u);
  EXPECT_EQ(fs.calls[2].params["content"], line + "\n");
  EXPECT_EQ(err_.str(), "Created the SSH key pair " + key_path_ +
                            "\nInstalling the SSH key on instance a/b...\n"
                            "The SSH key is installed on instance a/b.\n");
  // The instance given is used as it is: no state read, no list.
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(SSHCommandTest, SetupFailures) {
  FakeFs fs;
  fs.answers.emplace("fs/write", util::Failf("fs/write: read-only"));
  const FsDial refused = [](const util::Context&, const std::string&) {
    return util::Result<FsChannel>(util::Failf("dial: refused"));
  };
  const FsDial reachable = [&fs](const util::Context&, const std::string&) {
    return util::Result<FsChannel>(FsChannel{fs.AsCaller(), nullptr});
  };
  SSHSetupOptions options{"i-1", "veldrin", key_path_};
  auto not_dialled = RunComputerSSHSetup(util::Context(), Io(), options, refused);
  ASSERT_FALSE(not_dialled);
  EXPECT_EQ(not_dialled.error().Text(),
            "install the SSH key: connect to the instance's files: dial: refused");
  auto not_written = RunComputerSSHSetup(util::Context(), Io(), options, reachable);
  ASSERT_FALSE(not_written);
  EXPECT_EQ(not_written.error().Text(),
            "install the SSH key: append to /home/veldrin/.ssh/authorized_keys: fs/write: "
            "read-only");

  home_.WriteFile("broken/id", "private");
  options.key_path = home_.Join("broken/id");
  auto broken = RunComputerSSHSetup(util::Context(), Io(), options, reachable);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(
      broken.error().Text().starts_with("prepare the local SSH key: read the public SSH "
                                        "key: "))
      << broken.error().Text();

  home_.WriteFile("odd/id", "private");
  home_.WriteFile("odd/id.pub", "not a key\n");
  options.key_path = home_.Join("odd/id");
  auto unparsed = RunComputerSSHSetup(util::Context(), Io(), options, reachable);
  ASSERT_FALSE(unparsed);
  EXPECT_EQ(unparsed.error().Text(), "read the local public key: unknown key type");
}

TEST_F(SSHCommandTest, SetupCallsTheFileServiceOnTheFsChannel) {
  testing::FakeInstanceChannel channel(platform_);
  channel.AddInstance("i-1");
  std::string stored;  // the authorized-keys file on the instance
  channel.Handle("fs/read", [&stored](const nlohmann::json& m) -> std::vector<std::string> {
    if (stored.empty()) return {testing::FakeInstanceChannel::Error(m["id"], -32000, "missing")};
    return {testing::FakeInstanceChannel::Result(m["id"], {{"content", stored}})};
  });
  channel.Answer("fs/mkdir", nullptr);
  channel.Handle("fs/write", [&stored](const nlohmann::json& m) -> std::vector<std::string> {
    stored += m["params"]["content"].get<std::string>();
    return {testing::FakeInstanceChannel::Result(m["id"], {{"bytes", 1}})};
  });
  const SSHSetupOptions options{"i-1", "alice", key_path_};
  ASSERT_TRUE(RunComputerSSHSetup(util::Context(), Io(), options, DialFsChannel));
  const std::string line = std::string(util::TrimSpace(ReadFile(key_path_ + ".pub")));
  EXPECT_EQ(stored, line + "\n");
  // A second set-up finds the key and only reads.
  ASSERT_TRUE(RunComputerSSHSetup(util::Context(), Io(), options, DialFsChannel));
  EXPECT_EQ(stored, line + "\n");

  EXPECT_EQ(channel.Joins(), (std::vector<std::string>{"fs", "fs"}));
  std::vector<std::string> calls;
  for (const nlohmann::json& m : channel.Messages()) {
    if (m.contains("id")) calls.push_back(m["method"].get<std::string>() + " " + m["id"].dump());
  }
  EXPECT_EQ(calls,
            (std::vector<std::string>{"fs/read 1", "fs/mkdir 2", "fs/write 3", "fs/read 1"}));
  EXPECT_EQ(err_.str(), "Created the SSH key pair " + key_path_ +
                            "\nInstalling the SSH key on instance i-1...\n"
                            "The SSH key is installed on instance i-1.\n"
                            "The SSH key is installed on instance i-1.\n");
}

}  // namespace
}  // namespace veldrin::remote
