/*
 * Checks the computer command group as a whole: what help and completion show, how arguments and
 * flags are validated, and which defaults the flags carry. Commands go through the fixture's Run,
 * which builds a new tree each time and keeps it in root_, so a test can inspect the flags of the
 * latest run. Several tests also fix the order of the stages, by making two of them fail at once
 * or by showing that nothing reached the platform.
 */
#include <gtest/gtest.h>

#include "computer/agent_token.h"
#include "computer_fixture.h"

namespace veldrin::computer {
namespace {

TEST_F(ComputerTest, GroupAloneShowsHelpWithoutThePreRunStep) {
  env_.Set(kComputerAgentTokenVar, "1");  // the step would fail: no agent key
  ASSERT_TRUE(Run({}));
  EXPECT_NE(out_.str().find("Manage your cloud computers"), std::string::npos);
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(ComputerTest, HelpLeavesOutTheHiddenSetWhichStillRuns) {
  ASSERT_TRUE(Run({"--help"}));
  const std::string help = out_.str();
  for (const char* shown : {"list", "get", "ssh", "ssh-key", "resume", "reboot", "prompt", "chat",
                            "use", "fs", "task"}) {
    SCOPED_TRACE(shown);
    // The line break, indent and trailing space tie the match to a whole entry at the start of a
    // line; without them ssh would also be found in ssh-key.
    EXPECT_NE(help.find(std::string("\n  ") + shown + " "), std::string::npos);
  }
  for (const std::string& hidden : HiddenComputerCommands()) {
    SCOPED_TRACE(hidden);
    EXPECT_EQ(help.find("\n  " + hidden + " "), std::string::npos);
  }
  EXPECT_EQ(HiddenComputerCommands().size(), 8u);
  // Nor does completion offer them.
  out_.str("");
  // Reuses the tree of the last run. The empty last word asks for every name that could follow
  // computer, and each candidate is printed with a tab after it.
  ASSERT_TRUE(root_->Execute({cli::kCompleteCommand, "computer", ""},
                             cli::RunContext{util::Context(), &services_}));
  EXPECT_NE(out_.str().find("resume\t"), std::string::npos) << out_.str();
  for (const std::string& hidden : HiddenComputerCommands()) {
    EXPECT_EQ(out_.str().find(hidden + "\t"), std::string::npos) << hidden;
  }
  // Hidden commands run by name: the stubs say so, the others reach the platform.
  computer_.AddInstance("i-1", "RUNNING");
  out_.str("");
  // Help wins over the flag and the command after the double dash, so nothing is executed.
  ASSERT_TRUE(Run({"exec", "--help", "-u", "x", "--", "ls"}));
  EXPECT_NE(out_.str().find("computer exec [instance-id] -- <command>"), std::string::npos)
      << out_.str();
  EXPECT_EQ(Run({"shell"}).error().Text(),
            "\"veldrin computer shell\" is not available in this build yet");
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"release", "i-1", "--yes"},
                                             {"wakeup", "i-1"},
                                             {"suspend", "i-1"},
                                             {"upgrade", "i-1", "--yes"},
                                             {"create"}}) {
    SCOPED_TRACE(words.front());
    // The platform is shared by these runs, so each is measured by its own increase of exactly one
    // POST. Release and upgrade pass --yes because they would otherwise stop to ask.
    const size_t before = Sent("POST").size();
    EXPECT_TRUE(Run(words));
    EXPECT_EQ(Sent("POST").size(), before + 1);
  }
}

TEST_F(ComputerTest, ArgumentRulesUseTheFrameworkMessages) {
  // The limits are checked before anything is sent. The task create row gives its four required
  // flags, though empty, so that only the number of arguments is wrong.
  const struct {
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {{"get"}, "accepts 1 arg(s), received 0"},
      {{"resume"}, "accepts 1 arg(s), received 0"},
      {{"reboot"}, "accepts 1 arg(s), received 0"},
      {{"release"}, "accepts 1 arg(s), received 0"},
      {{"wakeup"}, "accepts 1 arg(s), received 0"},
      {{"use"}, "accepts 1 arg(s), received 0"},
      {{"use", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"ssh", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"suspend", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"task", "list", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"task", "delete"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"task", "delete", "a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
      {{"task", "update"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"task", "create", "a", "b",
        "--name=", "--prompt=", "--schedule-type=", "--schedule-value="},
       "accepts at most 1 arg(s), received 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    auto st = Run(c.words);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.error);
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(ComputerTest, RequiredFlagsAreCheckedAfterThePreRunStep) {
  auto prompt = Run({"prompt"});
  ASSERT_FALSE(prompt);
  EXPECT_EQ(prompt.error().Text(), R"(required flag(s) "prompt" not set)");
  // Only --name is given; the other three required flags are reported together in one message.
  auto task = Run({"task", "create", "i-1", "--name", "n"});
  ASSERT_FALSE(task);
  EXPECT_EQ(task.error().Text(),
            R"(required flag(s) "prompt", "schedule-type", "schedule-value" not set)");
  // The failing agent-token step comes first.
  env_.Set(kComputerAgentTokenVar, "1");
  // The same line failed on its missing flag a moment ago. Now the token step fails too, as no
  // agent key is set, and its error is the one reported, so it runs first.
  auto step = Run({"prompt"});
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error().Text(), "agent token failed: agent token: VELDRIN_AGENT_KEY is not set");
}

TEST_F(ComputerTest, FlagDefaultsAndLists) {
  ASSERT_TRUE(Run({"list"}));  // a run prepares the flags
  // Points into the tree held by root_, which the next Run replaces, so the table has to be
  // checked before the runs further down.
  cli::Command* group = root_->FindChild("computer");
  const struct {
    const char* command;
    const char* flag;
    const char* value;
  } cases[] = {
      {"ssh", "user", "veldrin"},  {"ssh", "port", "22"},        {"ssh-install", "user", "veldrin"},
      {"shell", "cols", "120"},    {"shell", "rows", "40"},      {"shell", "user", "veldrin"},
      {"resume", "wait", "false"}, {"release", "yes", "false"},  {"chat", "replay", "false"},
      {"create", "vm-type", "b"},  {"upgrade", "timeout", "0s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " --" + c.flag);
    cli::Flag* flag = group->FindChild(c.command)->Flags().Lookup(c.flag);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->DefaultText(), c.value);
  }
  // Two --file flags and one comma-separated list give the same list.
  (void)Run({"prompt", "--prompt", "p", "-f", "a", "--file", "b"});
  // The result of the run is ignored because only its parsed flags matter here. They must be read
  // now, as the next Run builds a new tree.
  auto repeated = root_->Lookup({"computer", "prompt"})->Flags().GetStringSlice("file");
  (void)Run({"prompt", "--prompt", "p", "--file", "a,b"});
  auto joined = root_->Lookup({"computer", "prompt"})->Flags().GetStringSlice("file");
  ASSERT_TRUE(repeated && joined);
  EXPECT_EQ(*repeated, (std::vector<std::string>{"a", "b"}));
  // Comparing the two shows that a, b given by two flags and a,b given by one end up the same,
  // with the order kept.
  EXPECT_EQ(*joined, *repeated);
}

}  // namespace
}  // namespace veldrin::computer
