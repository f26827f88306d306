/*
 * Checks what the command tree prints as help and which function gets to print it. Most tests
 * build a fresh TestTree, run a line through Execute and compare the whole of tree.out with an
 * expected text; the HelpFunc tests put their own callbacks in place and record the calls instead.
 * The two raw strings depend on the flags, defaults and descriptions declared in TestTree, so a
 * change there has to be repeated here.
 */
#include <gtest/gtest.h>

#include "test_tree.h"

namespace veldrin::cli {
namespace {

// The first line is the root's long description, not its short one. Empty and false defaults are
// left out, while "text" and the durations are shown. The completion and help entries come from
// Execute, as TestTree declares neither.
const char kRootHelp[] = R"(Veldrin works with the cloud from the shell.

Usage:
  veldrin [command]

Available Commands:
  completion  Generate the completion script for a shell
  help        Help about any command
  session     Manage sessions
  studio      Open the studio
  version     Show the version

Flags:
  -h, --help                    help for veldrin
      --idle-timeout duration   idle time-out (default 5m0s)
      --insecure                skip TLS verification
  -o, --output string           output mode (default "text")
      --proxy string            proxy URL
      --timeout duration        request time-out (default 30m0s)
  -t, --token string            access token
  -v, --verbose                 more output

Use "veldrin [command] --help" for more information about a command.
)";

// With no long description set, the text opens with the short one. Each flag section pads to its
// own widest entry, so the usage column differs between "Flags" and "Global Flags". The project
// flag comes from the session group, the other global flags from the root.
const char kListHelp[] = R"(List sessions

Usage:
  veldrin session list [flags]

Aliases:
  list, ls

Flags:
  -a, --all           include finished sessions
  -h, --help          help for list
  -l, --limit int     most sessions to list (default 10)
      --tag strings   tags to match (default [mine])

Global Flags:
      --idle-timeout duration   idle time-out (default 5m0s)
      --insecure                skip TLS verification
  -o, --output string           output mode (default "text")
  -p, --project string          project id
      --proxy string            proxy URL
      --timeout duration        request time-out (default 30m0s)
  -t, --token string            access token
  -v, --verbose                 more output
)";

TEST(DefaultHelp, RootWithGroups) {
  TestTree tree;
  // Neither the hidden command nor the hidden flag may leave a trace: the output has to equal the
  // text of a tree without them.
  tree.root.AddCommand(std::make_unique<Command>("internal", "Not for users"))->hidden = true;
  tree.root.PersistentFlags().String("secret-flag", "", "", "hidden").hidden = true;
  ASSERT_TRUE(tree.root.Execute({}));
  EXPECT_EQ(tree.out.str(), kRootHelp);
}

TEST(DefaultHelp, LeafThroughHelpFlagAndHelpCommand) {
  // Both routes must give the same text, and the second one also reaches the command through its
  // alias "ls".
  for (const Args& words : {Args{"session", "list", "--help"}, Args{"help", "session", "ls"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    TestTree tree;
    ASSERT_TRUE(tree.root.Execute(words));
    EXPECT_EQ(tree.out.str(), kListHelp);
    // Asking for help must not run the action of the command.
    EXPECT_TRUE(tree.trace.empty());
  }
}

TEST(DefaultHelp, GroupWithSomeHiddenSubcommands) {
  TestTree tree;
  tree.logs->hidden = true;
  // The two trailing newlines are trimmed: the expected text has one blank line before "Usage:",
  // not three.
  tree.session->long_desc = "Sessions run agents in the cloud.\n\n";
  // The group has no action of its own, so running it bare writes its help and still counts as
  // success.
  ASSERT_TRUE(tree.root.Execute({"session"}));
  const std::string text = tree.out.str();
  EXPECT_EQ(text.substr(0, text.find("Flags:")),
            "Sessions run agents in the cloud.\n"
            "\n"
            "Usage:\n"
            "  veldrin session [command]\n"
            "\n"
            "Aliases:\n"
            "  session, s\n"
            "\n"
            "Available Commands:\n"
            "  list  List sessions\n"
            "\n");
  // The padding is narrower than in kListHelp, because this section holds only the group's own
  // flags.
  EXPECT_NE(text.find("  -p, --project string   project id\n"), std::string::npos);
  EXPECT_NE(text.find("\nUse \"veldrin session [command] --help\" for more information about a "
                      "command.\n"),
            std::string::npos);
}

// The callback receives the command asked about plus the remaining words. With a help flag those
// are empty; through the help command they are the topic words, so "help session list" arrives as
// "veldrin session list [session,list]".
TEST(HelpFunc, ReplacedFunctionServesEveryHelpRequest) {
  const struct {
    Args words;
    const char* call;
  } cases[] = {
      {{"session", "list", "--help"}, "veldrin session list []"},
      {{"help", "session", "list"}, "veldrin session list [session,list]"},
      {{"session"}, "veldrin session []"},
      {{"help"}, "veldrin []"},
      {{}, "veldrin []"},
      {{"--help"}, "veldrin []"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    TestTree tree;
    std::vector<std::string> calls;
    tree.root.SetHelpFunc([&](Command& cmd, const Args& args, const RunContext&) {
      calls.push_back(cmd.CommandPath() + " " + Bracketed(args));
    });
    ASSERT_TRUE(tree.root.Execute(c.words));
    EXPECT_EQ(calls, std::vector<std::string>{c.call});
  }
}

TEST(HelpFunc, NearestOwnFunctionWinsAndDefaultStaysReachable) {
  // The search goes from the command upwards: logs has no function of its own and takes the one of
  // session, while version finds only the one of the root.
  TestTree tree;
  std::vector<std::string> calls;
  tree.session->SetHelpFunc([&](Command& cmd, const Args&, const RunContext&) {
    calls.push_back("session:" + cmd.Name());
  });
  tree.root.SetHelpFunc(
      [&](Command& cmd, const Args&, const RunContext&) { calls.push_back("root:" + cmd.Name()); });
  ASSERT_TRUE(tree.root.Execute({"session", "logs", "-h"}));
  ASSERT_TRUE(tree.root.Execute({"version", "-h"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"session:logs", "root:version"}));
  tree.list->GetHelpFunc()(*tree.list, {}, {});
  EXPECT_EQ(calls.back(), "session:list");
  tree.out.str("");
  // DefaultHelp goes past the replaced functions, so a callback can still fall back on the
  // built-in text. The buffer is emptied first because the comparison is on the whole output.
  tree.list->DefaultHelp({});
  EXPECT_EQ(tree.out.str(), kListHelp);
}

// An unknown topic is not an error for Execute. The root help follows even when the first words do
// resolve, as "session" does in the second case.
TEST(HelpCommand, UnknownTopicWritesTheRootHelp) {
  for (const Args& words : {Args{"help", "bogus"}, Args{"help", "session", "bogus"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    TestTree tree;
    ASSERT_TRUE(tree.root.Execute(words));
    Args topic(words.begin() + 1, words.end());
    std::string joined;
    for (const auto& w : topic) joined += (joined.empty() ? "" : " ") + w;
    EXPECT_EQ(tree.out.str(), "Unknown help topic \"" + joined + "\"\n" + kRootHelp);
  }
}

TEST(HelpCommand, IsAddedOnceAndKeepsAnExistingCommand) {
  TestTree tree;
  auto* own = tree.root.AddCommand(std::make_unique<Command>("help", "Our own help"));
  // This action marks the trace, which shows at the end that the added command was run and not a
  // built-in one.
  own->run = [&](Command&, const Args&, const RunContext&) -> util::Status {
    tree.trace.push_back("own help");
    return {};
  };
  tree.root.InitDefaultCommands();
  // The second call must find the commands of the first and add nothing, otherwise the counts
  // below would be 2.
  tree.root.InitDefaultCommands();
  size_t helps = 0, completions = 0;
  for (const Command* c : tree.root.Commands()) {
    helps += c->Name() == "help";
    completions += c->Name() == "completion";
  }
  EXPECT_EQ(helps, 1u);
  EXPECT_EQ(completions, 1u);
  ASSERT_TRUE(tree.root.Execute({"help"}));
  EXPECT_EQ(tree.trace, std::vector<std::string>{"own help"});
}

// The flag exists on "session list" but not on the help command, so it is refused as unknown
// instead of being taken for a topic word.
TEST(HelpCommand, RefusesFlagsOfItsOwn) {
  TestTree tree;
  auto status = tree.root.Execute({"help", "--limit", "3"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "unknown flag: --limit");
}

}  // namespace
}  // namespace veldrin::cli
