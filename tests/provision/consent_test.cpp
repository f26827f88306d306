/*
 * Covers what decides whether a tool may be installed: the installer registry, the marker files
 * that record a path, the question on a terminal and the answers given without one. ConfirmOn is
 * driven through pipes, while ConfirmInstall and ConfirmUpgrade run with standard error away from
 * a terminal and are steered by environment variables. Registrations are shared by the process,
 * and the variables are changed through a fixture member.
 */
#include "provision/consent.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "provision/installer.h"
#include "support/clean_env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::provision {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;

// Does no installing; the name is the registry key, and the message tells apart two registrations
// under the same name.
class NamedInstaller : public AgentInstaller {
 public:
  NamedInstaller(std::string name, std::string message)
      : name_(std::move(name)), message_(std::move(message)) {}
  util::Result<std::string> EnsureInstalled(const util::Context&) override { return "/bin/true"; }
  util::Status ForceInstall(const util::Context&) override { return {}; }
  std::string Name() const override { return name_; }
  util::Status Reset(const util::Context&) override { return {}; }
  std::string UpgradeMessage() const override { return message_; }

 private:
  std::string name_;
  std::string message_;
};

TEST(InstallerRegistry, LastRegistrationWinsAndNamesAreInByteOrder) {
  RegisterInstaller(std::make_shared<NamedInstaller>("opencode", "first"));
  RegisterInstaller(std::make_shared<NamedInstaller>("opencode", "second"));
  RegisterInstaller(std::make_shared<NamedInstaller>("claude", ""));
  RegisterInstaller(std::make_shared<NamedInstaller>("Zed", ""));
  // The list is compared as a whole, so another registration made earlier in this process would
  // fail the test.
  const auto names = InstallerNames();
  // In byte order capitals come before small letters: Z is 0x5A and c is 0x63, so Zed is first.
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "claude", "opencode"}));
  auto found = LookupInstaller("opencode");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->UpgradeMessage(), "second");
  EXPECT_FALSE(LookupInstaller("Claude"));
  EXPECT_FALSE(LookupInstaller("unknown"));
}

TEST(Markers, CleanedValuesMatchAndUnreadableOnesNever) {
  TempDir dir;
  const std::string marker = dir.Join("state/claude-consent");
  ASSERT_TRUE(WriteMarker(marker, "/opt/tools/claude/"));
  // The path is cleaned before it is written: the trailing slash is gone and a newline ends the
  // line.
  EXPECT_EQ(ReadFile(marker), "/opt/tools/claude\n");
  for (const char* expected : {"/opt/tools/claude", "/opt/tools/claude/", "/opt/./tools/claude",
                               "/opt/x/../tools/claude"}) {
    SCOPED_TRACE(expected);
    EXPECT_TRUE(MarkerMatches(marker, expected));
  }
  // The whole path has to match; a common beginning is not enough.
  EXPECT_FALSE(MarkerMatches(marker, "/opt/tools/claude2"));

  dir.WriteFile("crlf", "  /opt/tools/claude \r\n");
  EXPECT_TRUE(MarkerMatches(dir.Join("crlf"), "/opt/tools/claude"));
  dir.WriteFile("empty", "");
  // An empty marker matches nothing, not even an empty path, so a file cut short does not pass for
  // a recorded one.
  EXPECT_FALSE(MarkerMatches(dir.Join("empty"), ""));
  EXPECT_FALSE(MarkerMatches(dir.Join("missing"), "/opt/tools/claude"));
}

TEST(Markers, RemoveIfExistsIgnoresOnlyAMissingFile) {
  TempDir dir;
  const std::string file = dir.WriteFile("m", "x");
  EXPECT_TRUE(RemoveIfExists(file));
  EXPECT_TRUE(RemoveIfExists(file));
  dir.WriteFile("folder/inside", "x");
  // The folder has a file in it, so removing it fails for a reason other than absence, and that is
  // reported.
  EXPECT_FALSE(RemoveIfExists(dir.Join("folder")));
}

// Feeds `input` to ConfirmOn through a pipe and returns the answer and what was asked.
struct Asked {
  util::Result<bool> answer;
  std::string prompt;
};

// All input is written before ConfirmOn starts to read, on the same thread. This works only while
// the input fits into the pipe's buffer; a longer one would block in write.
Asked Ask(const std::string& input, bool close_input = true) {
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  [[maybe_unused]] auto n = ::write(in[1], input.data(), input.size());
  if (close_input) ::close(in[1]);
  Asked asked{ConfirmOn(in[0], out[1], "Install the thing?"), ""};
  ::close(out[1]);
  // The write end was closed above, so the loop below stops after the prompt instead of waiting
  // for more.
  char buf[256];
  ssize_t got;
  while ((got = ::read(out[0], buf, sizeof(buf))) > 0) asked.prompt.append(buf, got);
  ::close(out[0]);
  ::close(in[0]);
  if (!close_input) ::close(in[1]);
  return asked;
}

// A blank line takes the default, which is yes, and a last line without a newline still counts.
// Other words, such as yep or 1, mean no and are not an error.
TEST(Confirm, JudgesTheAnswerLine) {
  const struct {
    const char* input;
    bool yes;
  } cases[] = {
      {"\n", true},      {"y\n", true},  {"Y\n", true},   {"  yes  \n", true},
      {"YES\r\n", true}, {"yes", true},  {"n\n", false},  {"no\n", false},
      {"yep\n", false},  {"1\n", false}, {"   \n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Asked asked = Ask(c.input);
    ASSERT_TRUE(asked.answer) << asked.answer.error().Text();
    EXPECT_EQ(*asked.answer, c.yes);
    EXPECT_EQ(asked.prompt, "Install the thing? [Y/n] ");
  }
}

TEST(Confirm, ReadsOnlyTheFirstLine) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string input = "n\ny\n";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), 4);
  ::close(in[1]);
  auto first = ConfirmOn(in[0], out[1], "q");
  // Had the first call read past its newline, the y would be lost and this call would meet the end
  // of input.
  auto second = ConfirmOn(in[0], out[1], "q");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(*first);
  EXPECT_TRUE(*second);
  for (int fd : {in[0], out[0], out[1]}) ::close(fd);
}

TEST(Confirm, InputAtItsEndIsAnError) {
  // No line at all is an error, unlike the bare newline, which means yes.
  Asked asked = Ask("");
  ASSERT_FALSE(asked.answer);
  EXPECT_EQ(asked.answer.error().Text(),
            "no answer to the question on standard input: end of input");
}

// Standard error of a test run is a pipe or a file, so these take the no-terminal paths.
class NoTerminalConsent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (StderrIsTerminal()) GTEST_SKIP() << "standard error is a terminal";
    // A variable inherited from the caller's environment could otherwise decide the answer.
    testing::UnsetClientVariables(env_);
  }
  ScopedEnv env_;
};

TEST_F(NoTerminalConsent, InstallGoesAheadUnlessRefused) {
  auto yes = ConfirmInstall("Claude Code", "/opt/claude");
  ASSERT_TRUE(yes);
  EXPECT_TRUE(*yes);
  env_.Set(kNoAutoInstallVar, "1");
  auto refused = ConfirmInstall("Claude Code", "/opt/claude");
  // A refusal is an error with a reason, not a plain false.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "not setting up Claude Code at /opt/claude: there is no terminal to ask on and "
            "VELDRIN_NO_AUTO_INSTALL is 1");
  // The refusing variable is still set to 1, so a yes here shows that kAssumeYesVar takes
  // precedence.
  env_.Set(kAssumeYesVar, "1");
  auto assumed = ConfirmInstall("Claude Code", "/opt/claude");
  ASSERT_TRUE(assumed);
  EXPECT_TRUE(*assumed);
}

TEST_F(NoTerminalConsent, UpgradeFailsWithThreeLinesUnlessAssumed) {
  // Only the exact text 1 counts; even a leading blank makes the value ineffective.
  for (const char* not_one : {"true", " 1", "yes"}) {
    SCOPED_TRACE(not_one);
    env_.Set(kAssumeYesVar, not_one);
    auto answer =
        ConfirmUpgrade("OpenCode", "/b/vendor/opencode", "1.17.7", "veldrin code upgrade");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().Text(),
              "OpenCode has an upgrade waiting, but there is no terminal to confirm it on.\n"
              "Set VELDRIN_ASSUME_YES=1 to upgrade without a question.\n"
              "Or run: veldrin code upgrade");
  }
  env_.Set(kAssumeYesVar, "1");
  auto assumed = ConfirmUpgrade("OpenCode", "/b/vendor/opencode", "1.17.7", "hint");
  ASSERT_TRUE(assumed);
  EXPECT_TRUE(*assumed);
}

}  // namespace
}  // namespace veldrin::provision
