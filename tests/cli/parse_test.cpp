/*
 * Checks how a command line becomes a command, its flag values and its positional words. Find is
 * tested alone first: it walks the tree and hands back the words it did not use. The Tree tests
 * cover names, flag lists and annotations, and the Execute tests run whole lines and look at the
 * recorded trace, the arguments and the flag values. Most tables take a new TestTree per case; the
 * tests that reuse one do so to show that no state of an earlier run survives.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "test_tree.h"

namespace veldrin::cli {
namespace {

// The walk has to tell a flag's value from a subcommand name, and it knows only the flags of the
// commands reached so far. In "session --project logs list" the flag is known at the group, so
// "logs" is its value and the walk goes on to list. In "--project p session list" the root does
// not know the flag, passes over it alone, and "p" then stops the walk at the root.
TEST(Find, WalksSubcommandsAndSkipsFlagsWithTheirValues) {
  const struct {
    Args words;
    const char* path;
    // The words left for flag parsing: the command names are taken out, flags and their values
    // stay in their order.
    Args rest;
  } cases[] = {
      {{}, "veldrin", {}},
      {{"version"}, "veldrin version", {}},
      {{"--token", "x", "version"}, "veldrin version", {"--token", "x"}},
      {{"--token=x", "version"}, "veldrin version", {"--token=x"}},
      {{"--proxy=", "version"}, "veldrin version", {"--proxy="}},
      {{"-t", "x", "version"}, "veldrin version", {"-t", "x"}},
      {{"-t=x", "version"}, "veldrin version", {"-t=x"}},
      {{"-vt", "x", "version"}, "veldrin version", {"-vt", "x"}},
      {{"-tx", "version"}, "veldrin version", {"-tx"}},
      // A bool flag takes no value word, so "x" stops the walk.
      {{"--insecure", "x", "version"}, "veldrin", {"--insecure", "x", "version"}},
      {{"--insecure", "version"}, "veldrin version", {"--insecure"}},
      {{"--", "version"}, "veldrin", {"--", "version"}},
      {{"bogus", "version"}, "veldrin", {"bogus", "version"}},
      {{"", "version"}, "veldrin", {"", "version"}},
      // An unknown flag is passed over without a value.
      {{"--nope", "version"}, "veldrin version", {"--nope"}},
      {{"s", "ls", "-l", "5"}, "veldrin session list", {"-l", "5"}},
      {{"session", "list", "extra", "logs"}, "veldrin session list", {"extra", "logs"}},
      // The group's persistent flag is known once the walk has reached the group.
      {{"session", "--project", "logs", "list"}, "veldrin session list", {"--project", "logs"}},
      {{"--project", "p", "session", "list"}, "veldrin", {"--project", "p", "session", "list"}},
      {{"session", "list", "--limit", "logs"}, "veldrin session list", {"--limit", "logs"}},
  };
  for (const auto& c : cases) {
    TestTree tree;
    SCOPED_TRACE(::testing::PrintToString(c.words));
    auto [cmd, rest] = tree.root.Find(c.words);
    // Stops the case here, as the next check dereferences the pointer.
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->CommandPath(), c.path);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(Tree, NamesPathsUseLinesLookupAndSortedCommands) {
  TestTree tree;
  // Only the first word of the use text is the name; "<id>" shows up in the use line but not in
  // the command path.
  tree.logs->use = "logs <id>";
  tree.version->disable_flags_in_use_line = true;
  // The text already holds "[flags]", so the use line must not append it a second time.
  tree.studio->use = "studio [flags] [words...]";
  EXPECT_EQ(tree.logs->Name(), "logs");
  EXPECT_EQ(tree.logs->CommandPath(), "veldrin session logs");
  EXPECT_EQ(tree.logs->UseLine(), "veldrin session logs <id> [flags]");
  EXPECT_EQ(tree.version->UseLine(), "veldrin version");
  EXPECT_EQ(tree.studio->UseLine(), "veldrin studio [flags] [words...]");
  EXPECT_EQ(tree.root.UseLine(), "veldrin [flags]");
  EXPECT_EQ(tree.root.Lookup({"session", "list"}), tree.list);
  // An unknown word gives null here, not the deepest command reached, and an empty list gives the
  // command itself.
  EXPECT_EQ(tree.root.Lookup({"session", "nope"}), nullptr);
  EXPECT_EQ(tree.root.Lookup({}), &tree.root);
  EXPECT_EQ(tree.session->FindChild("ls"), tree.list);
  EXPECT_EQ(&tree.list->Root(), &tree.root);
  std::vector<std::string> names;
  for (const Command* c : tree.root.Commands()) names.push_back(c->Name());
  // Sorted by name, although TestTree adds version first. The built-in help and completion
  // commands are absent because nothing has been executed yet.
  EXPECT_EQ(names, (std::vector<std::string>{"session", "studio", "version"}));
  // Only the root was given streams; a subcommand finds them through its ancestors.
  EXPECT_EQ(&tree.list->OutOrStdout(), &tree.out);
  EXPECT_EQ(&tree.list->ErrOrStderr(), &tree.err);
}

// The local list includes the automatic help flag, which TestTree does not declare. The inherited
// list merges the persistent flags of the root and of session into one sorted list, so "project"
// stands between "output" and "proxy".
TEST(Tree, FlagListsMergeLocalPersistentAndInherited) {
  TestTree tree;
  std::vector<std::string> local, inherited;
  for (const Flag* f : tree.list->LocalFlags()) local.push_back(f->name);
  for (const Flag* f : tree.list->InheritedFlags()) inherited.push_back(f->name);
  EXPECT_EQ(local, (std::vector<std::string>{"all", "help", "limit", "tag"}));
  EXPECT_EQ(inherited, (std::vector<std::string>{"idle-timeout", "insecure", "output", "project",
                                                 "proxy", "timeout", "token", "verbose"}));
  // The same object, not a copy: a value set while parsing for list is also seen through the
  // root's flag set.
  EXPECT_EQ(tree.list->LookupFlag("token"), tree.root.PersistentFlags().Lookup("token"));
  EXPECT_EQ(tree.list->LookupFlag("nope"), nullptr);
  const Flag* help = tree.list->LookupFlag("help");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->shorthand, "h");
  EXPECT_EQ(help->usage, "help for list");
}

TEST(Tree, HelpFlagLeavesATakenShorthandAlone) {
  TestTree tree;
  // Declared on the root but inherited by list, so the letter "h" is taken there too. The help
  // flag must then appear with its long name only, instead of clashing.
  tree.root.PersistentFlags().String("host", "h", "", "host name");
  const Flag* help = tree.list->LookupFlag("help");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->shorthand, "");
}

// The key alone is not enough, the value must match as well: version carries "yes" and fails. The
// lookup goes upwards only, so the annotation on session does not reach the root.
TEST(Tree, AnnotationsAreFoundOnTheCommandOrAnAncestor) {
  TestTree tree;
  tree.session->annotations["offline"] = "true";
  tree.version->annotations["offline"] = "yes";
  EXPECT_TRUE(HasAnnotation(*tree.list, "offline", "true"));
  EXPECT_TRUE(HasAnnotation(*tree.session, "offline", "true"));
  EXPECT_FALSE(HasAnnotation(*tree.version, "offline", "true"));
  EXPECT_FALSE(HasAnnotation(tree.root, "offline", "true"));
}

// One row for both tables below. The success table leaves the error null and does not read it; the
// error table reads only the words and the error.
struct ParseCase {
  Args words;
  Args args;                                  // positional words the action received
  std::map<std::string, std::string> values;  // flag values seen from "session list"
  const char* error = nullptr;                // the whole error text, or none
};

// A shorthand group is read letter by letter: in "-val7" the letters v and a are bool flags, then
// l takes the rest, "7", as its value. A flag that needs a value takes the next word even if it
// starts with a dash, while a bool flag does not, so in "--all x" the "x" stays positional. For
// tags the first use replaces the default and later ones append: "a,b" and then "c" give [a,b,c]
// without "mine".
TEST(Execute, ParsesEveryFlagForm) {
  const ParseCase cases[] = {
      {{"session", "list", "--token", "abc"}, {}, {{"token", "abc"}}},
      {{"session", "list", "--token=abc"}, {}, {{"token", "abc"}}},
      {{"session", "list", "-t", "abc"}, {}, {{"token", "abc"}}},
      {{"session", "list", "-tabc"}, {}, {{"token", "abc"}}},
      {{"session", "list", "-t=abc"}, {}, {{"token", "abc"}}},
      {{"session", "list", "--token", "-x"}, {}, {{"token", "-x"}}},
      {{"--token", "a", "session", "list"}, {}, {{"token", "a"}}},
      {{"session", "-t", "a", "list"}, {}, {{"token", "a"}}},
      {{"session", "--project", "p1", "list", "-p", "p2"}, {}, {{"project", "p2"}}},
      {{"session", "list", "a", "--limit", "3", "b", "-l", "4", "c"},
       {"a", "b", "c"},
       {{"limit", "4"}}},
      {{"session", "list", "-va"}, {}, {{"verbose", "true"}, {"all", "true"}}},
      {{"session", "list", "-val", "7"},
       {},
       {{"verbose", "true"}, {"all", "true"}, {"limit", "7"}}},
      {{"session", "list", "-val7"}, {}, {{"limit", "7"}}},
      {{"session", "list", "--all", "x"}, {"x"}, {{"all", "true"}}},
      {{"session", "list", "--all=false"}, {}, {{"all", "false"}}},
      {{"session", "list", "--all=0"}, {}, {{"all", "false"}}},
      {{"session", "list", "--all=F"}, {}, {{"all", "false"}}},
      {{"session", "list", "--all=True"}, {}, {{"all", "true"}}},
      {{"session", "list", "-a=false"}, {}, {{"all", "false"}}},
      {{"session", "list", "--", "--limit", "-x", "--"},
       {"--limit", "-x", "--"},
       {{"limit", "10"}}},
      {{"session", "list", "-", ""}, {"-", ""}, {}},
      {{"session", "list", "--output="}, {}, {{"output", ""}}},
      {{"session", "list", "-o", ""}, {}, {{"output", ""}}},
      {{"session", "list"},
       {},
       {{"output", "text"}, {"timeout", "30m0s"}, {"idle-timeout", "5m0s"}, {"tag", "[mine]"}}},
      {{"session", "list", "--timeout", "90s", "--idle-timeout=1h"},
       {},
       {{"timeout", "1m30s"}, {"idle-timeout", "1h0m0s"}}},
      {{"session", "list", "-l", "-3"}, {}, {{"limit", "-3"}}},
      {{"session", "list", "--tag", "a,b", "--tag=c"}, {}, {{"tag", "[a,b,c]"}}},
      {{"session", "list", "--tag="}, {}, {{"tag", "[]"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    TestTree tree;
    auto status = tree.root.Execute(c.words);
    ASSERT_TRUE(status) << status.error().Text();
    // Asserted before the arguments are compared, since last_args means something only if the
    // action ran, and ran once.
    ASSERT_EQ(tree.trace, std::vector<std::string>{"run list"});
    EXPECT_EQ(tree.last_args, c.args);
    for (const auto& [name, value] : c.values) {
      SCOPED_TRACE(name);
      // Values are compared in their printed form, which is normalised: "90s" reads back as
      // "1m30s" and "True" as "true".
      EXPECT_EQ(tree.Value(name), value);
    }
  }
}

// Only positionals count. In "a -l 3 b -- c --" the flag and its value are left out, so the result
// is 2, and the second "--" is an ordinary word. Zero, for a line that begins with the dash,
// differs from no value, for a line without one.
TEST(Execute, RecordsHowManyPositionalsStoodBeforeALoneDash) {
  const struct {
    Args words;
    std::optional<size_t> at_dash;
  } cases[] = {
      {{"session", "list", "a", "b"}, std::nullopt},
      {{"session", "list", "--", "a"}, 0},
      {{"session", "list", "a", "-l", "3", "b", "--", "c", "--"}, 2},
      // The tree is reused: a line without "--" after one with it records none.
      {{"session", "list", "x"}, std::nullopt},
  };
  // Declared outside the loop on purpose: the last case fails if the count of the case before it
  // is not cleared.
  TestTree tree;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    auto status = tree.root.Execute(c.words);
    ASSERT_TRUE(status) << status.error().Text();
    EXPECT_EQ(tree.list->args_len_at_dash, c.at_dash);
  }
}

// The default is "text", so an empty value must replace it and be told apart from a flag that was
// not given.
TEST(Execute, ExplicitlyEmptyValueCountsAsChanged) {
  TestTree tree;
  ASSERT_TRUE(tree.root.Execute({"session", "list", "--output="}));
  EXPECT_TRUE(tree.root.PersistentFlags().Lookup("output")->Changed());
  EXPECT_EQ(tree.root.PersistentFlags().GetString("output").value(), "");
}

// A shorthand error quotes what is left of the group at the failing letter: "-vx" has already used
// up v and reports "in -x", while "-xv" fails at once and reports "in -xv". For an unknown long
// flag the value is dropped, so "--foo=secret" does not repeat "secret".
TEST(Execute, ReturnsFlagErrorsWithTheirWholeTexts) {
  const ParseCase cases[] = {
      {{"session", "list", "--foo"}, {}, {}, "unknown flag: --foo"},
      {{"session", "list", "--foo=secret"}, {}, {}, "unknown flag: --foo"},
      {{"session", "logs", "--all"}, {}, {}, "unknown flag: --all"},
      {{"--project", "p", "version"}, {}, {}, "unknown flag: --project"},
      {{"session", "list", "-x"}, {}, {}, "unknown shorthand flag: 'x' in -x"},
      {{"session", "list", "-vx"}, {}, {}, "unknown shorthand flag: 'x' in -x"},
      {{"session", "list", "-xv"}, {}, {}, "unknown shorthand flag: 'x' in -xv"},
      {{"session", "list", "--token"}, {}, {}, "flag needs an argument: --token"},
      {{"session", "list", "-t"}, {}, {}, "flag needs an argument: 't' in -t"},
      {{"session", "list", "-vt"}, {}, {}, "flag needs an argument: 't' in -t"},
      {{"session", "list", "---x"}, {}, {}, "bad flag syntax: ---x"},
      {{"session", "list", "--timeout", "abc"},
       {},
       {},
       "invalid argument \"abc\" for \"--timeout\" flag: invalid duration \"abc\""},
      {{"session", "list", "-l", "x"},
       {},
       {},
       "invalid argument \"x\" for \"--limit\" flag: invalid integer \"x\""},
      {{"session", "list", "--all=maybe"},
       {},
       {},
       "invalid argument \"maybe\" for \"--all\" flag: invalid boolean \"maybe\""},
      {{"session", "list", "--all="},
       {},
       {},
       "invalid argument \"\" for \"--all\" flag: invalid boolean \"\""},
      // The first offending word wins.
      {{"session", "list", "--timeout", "abc", "--foo"},
       {},
       {},
       "invalid argument \"abc\" for \"--timeout\" flag: invalid duration \"abc\""},
      {{"session", "list", "--foo", "--timeout", "abc"}, {}, {}, "unknown flag: --foo"},
      // Control characters from the line are shown escaped.
      {{"session", "list", "--limit", "\x1b[2J"},
       {},
       {},
       "invalid argument \"\\x1b[2J\" for \"--limit\" flag: invalid integer \"\\x1b[2J\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    TestTree tree;
    std::vector<std::string> init;
    // The hook must not run for a line that fails to parse; it belongs to a run that goes ahead.
    tree.root.OnInitialize([&](const RunContext&) { init.push_back("init"); });
    auto status = tree.root.Execute(c.words);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), c.error);
    EXPECT_TRUE(tree.trace.empty());
    EXPECT_TRUE(init.empty());
    // The error is only returned. Printing it is left to the caller, so a parser that also wrote
    // it would show it twice.
    EXPECT_EQ(tree.out.str(), "");
    EXPECT_EQ(tree.err.str(), "");
  }
}

// The same tree runs twice, and the second line names no flags. Values of the first run must give
// way to the defaults, including the tag list, which has to return to [mine] and not stay at [x].
TEST(Execute, StartsEveryRunFromTheDefaults) {
  TestTree tree;
  ASSERT_TRUE(tree.root.Execute({"--token", "a", "session", "list", "--tag", "x", "-l", "2"}));
  EXPECT_EQ(tree.Value("token"), "a");
  ASSERT_TRUE(tree.root.Execute({"session", "list"}));
  EXPECT_EQ(tree.Value("token"), "");
  EXPECT_EQ(tree.Value("tag"), "[mine]");
  EXPECT_EQ(tree.Value("limit"), "10");
  // The changed mark has to be reset together with the value, or a default would pass for
  // something the user typed.
  EXPECT_FALSE(tree.root.PersistentFlags().Lookup("token")->Changed());
}

}  // namespace
}  // namespace veldrin::cli
