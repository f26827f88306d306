#include <gtest/gtest.h>

#include <optional>
#include <stop_token>

#include "test_tree.h"

namespace veldrin::cli {
namespace {

using Trace = std::vector<std::string>;

// The tree with an initializer, pre-run hooks on the root, the group and the leaf, and help
// functions that only record their call.
struct HookedTree : TestTree {
  HookedTree() {
    root.OnInitialize([this](const RunContext&) { trace.push_back("init 1"); });
    root.OnInitialize([this](const RunContext&) { trace.push_back("init 2"); });
    Hook(root);
    Hook(*session);
    Hook(*list);
    root.SetHelpFunc([this](Command& c, const Args& args, const RunContext&) {
      trace.push_back("help " + c.CommandPath() + " " + Bracketed(args));
    });
  }

  void Hook(Command& cmd) {
    cmd.persistent_pre_run = [this, &cmd](Command& target, const Args&,
                                          const RunContext&) -> util::Status {
      trace.push_back("pre " + cmd.Name() + " for " + target.Name());
      if (cmd.Name() == fail_in) return util::Failf("{} refused", cmd.Name());
      return {};
    };
  }

  std::string fail_in;
};

TEST(Execute, RunsInitializersHooksRootFirstThenTheAction) {
  HookedTree tree;
  ASSERT_TRUE(tree.root.Execute({"session", "list", "x"}));
  EXPECT_EQ(tree.trace, (Trace{"init 1", "init 2", "pre veldrin for list", "pre session for list",
                               "pre list for list", "run list"}));
  EXPECT_EQ(tree.last_args, Args{"x"});
}

TEST(Execute, FirstHookErrorStopsTheChainAndTheAction) {
  HookedTree tree;
  tree.fail_in = "session";
  auto status = tree.root.Execute({"session", "list"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "session refused");
  EXPECT_EQ(tree.trace,
            (Trace{"init 1", "init 2", "pre veldrin for list", "pre session for list"}));
}

TEST(Execute, ActionErrorIsReturned) {
  HookedTree tree;
  tree.logs->run = [](Command&, const Args&, const RunContext&) -> util::Status {
    return util::Failf("boom");
  };
  auto status = tree.root.Execute({"session", "logs"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "boom");
  EXPECT_EQ(tree.out.str(), "");
  EXPECT_EQ(tree.err.str(), "");
}

TEST(Execute, ArgumentCheckRunsAfterTheInitializersAndBeforeTheHooks) {
  HookedTree tree;
  tree.list->args = ExactArgs(1);
  auto status = tree.root.Execute({"session", "list"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "accepts 1 arg(s), received 0");
  EXPECT_EQ(tree.trace, (Trace{"init 1", "init 2"}));
}

TEST(Execute, HelpFlagCallsTheHelpFunctionWithoutInitializers) {
  for (const Args& words :
       {Args{"session", "list", "--help", "a"}, Args{"-h", "session", "list", "a"},
        Args{"session", "list", "a", "--help=true"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    HookedTree tree;
    ASSERT_TRUE(tree.root.Execute(words));
    EXPECT_EQ(tree.trace, (Trace{"help veldrin session list [a]"}));
  }
}

TEST(Execute, GroupWithoutActionShowsHelpAfterTheInitializers) {
  HookedTree tree;
  ASSERT_TRUE(tree.root.Execute({"session"}));
  EXPECT_EQ(tree.trace, (Trace{"init 1", "init 2", "help veldrin session []"}));
  tree.trace.clear();
  ASSERT_TRUE(tree.root.Execute({}));
  EXPECT_EQ(tree.trace, (Trace{"init 1", "init 2", "help veldrin []"}));
}

TEST(Execute, UnknownWordBelowAGroupIsAnUnknownCommand) {
  const struct {
    Args words;
    const char* error;
  } cases[] = {
      {{"session", "bogus"}, "unknown command \"bogus\" for \"veldrin session\""},
      {{"s", "--project", "p", "bogus", "x"}, "unknown command \"bogus\" for \"veldrin session\""},
      {{"bogus"}, "unknown command \"bogus\" for \"veldrin\""},
      {{"--token", "x", "bogus"}, "unknown command \"bogus\" for \"veldrin\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    HookedTree tree;
    auto status = tree.root.Execute(c.words);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), c.error);
    EXPECT_EQ(tree.trace, (Trace{"init 1", "init 2"}));
  }
}

TEST(Execute, NonRootCommandExecutesTheWholeTree) {
  TestTree tree;
  ASSERT_TRUE(tree.list->Execute({"version"}));
  EXPECT_EQ(tree.trace, Trace{"run version"});
}

TEST(Execute, FlagParsingSwitchedOffPassesTheWordsThrough) {
  HookedTree tree;
  ASSERT_TRUE(tree.root.Execute({"--token", "t1", "studio", "--x", "-h", "y", "--help", "--"}));
  EXPECT_EQ(tree.last_args, (Args{"--x", "-h", "y", "--help", "--"}));
  EXPECT_EQ(tree.trace, (Trace{"init 1", "init 2", "pre veldrin for studio", "run studio"}));
  // The flags before the command's word are still the root's.
  EXPECT_EQ(tree.root.PersistentFlags().GetString("token").value(), "t1");

  auto bad = tree.root.Execute({"--nope", "studio", "x"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "unknown flag: --nope");
}

// Services of the test's own: the tree must hand on the very object it was given.
struct ProbeServices : RunServices {};

TEST(Execute, HandsTheCallersRunToInitializersHooksActionsAndHelp) {
  const ProbeServices services;
  // A stopped context tells the caller's run from a fresh one.
  std::stop_source stop;
  stop.request_stop();
  const RunContext run{util::Context(stop.get_token()), &services};

  TestTree tree;
  Trace seen;
  auto record = [&seen, &services](const std::string& who, const RunContext& got) {
    seen.push_back(who + (got.services == &services && got.ctx.Cancelled() ? "" : " (other run)"));
  };
  tree.root.OnInitialize([&](const RunContext& got) { record("init", got); });
  tree.root.persistent_pre_run = [&](Command&, const Args&, const RunContext& got) -> util::Status {
    record("root hook", got);
    return {};
  };
  tree.session->persistent_pre_run = [&](Command&, const Args&,
                                         const RunContext& got) -> util::Status {
    record("group hook", got);
    return {};
  };
  tree.list->run = [&](Command&, const Args&, const RunContext& got) -> util::Status {
    record("list", got);
    return {};
  };
  tree.root.SetHelpFunc([&](Command&, const Args&, const RunContext& got) { record("help", got); });

  ASSERT_TRUE(tree.root.Execute({"session", "list"}, run));
  // From a command below the root, and through the help flag.
  ASSERT_TRUE(tree.list->Execute({"session", "list", "--help"}, run));
  // Through the help command, which hands its run on to the help function.
  ASSERT_TRUE(tree.root.Execute({"help", "session"}, run));
  EXPECT_EQ(seen, (Trace{"init", "root hook", "group hook", "list", "help", "init", "root hook",
                         "help"}));
}

TEST(Execute, WithoutARunTheTreeRunsUncancelledAndWithoutServices) {
  TestTree tree;
  std::optional<RunContext> got;
  tree.list->run = [&got](Command&, const Args&, const RunContext& run) -> util::Status {
    got = run;
    return {};
  };
  ASSERT_TRUE(tree.root.Execute({"session", "list"}));
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->ctx.Cancelled());
  EXPECT_FALSE(got->ctx.Deadline());
  EXPECT_EQ(got->services, nullptr);
}

// Runs the words: with an empty `error` the list action must run; otherwise the run must fail
// with that text, `last` being the last step traced.
void ExpectRunOrRefusal(HookedTree& tree, const Args& words, const char* error, const char* last) {
  auto status = tree.root.Execute(words);
  if (*error == '\0') {
    ASSERT_TRUE(status) << status.error().Text();
    EXPECT_EQ(tree.trace.back(), "run list");
  } else {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), error);
    EXPECT_EQ(tree.trace.back(), last);
  }
}

TEST(Execute, RequiredFlagsAreCheckedAfterTheHooksAndAnEmptyValuePasses) {
  const struct {
    Args words;
    const char* error;  // empty: the action runs
  } cases[] = {
      {{"session", "list"}, R"(required flag(s) "name", "prompt" not set)"},
      {{"session", "list", "--name", "x"}, R"(required flag(s) "prompt" not set)"},
      {{"session", "list", "--prompt=", "--name", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    HookedTree tree;
    tree.list->Flags().String("prompt", "", "", "prompt").required = true;
    tree.list->Flags().String("name", "", "", "name").required = true;
    tree.list->Flags().String("other", "", "", "other");
    ExpectRunOrRefusal(tree, c.words, c.error, "pre list for list");
  }
}

TEST(Execute, MutuallyExclusiveFlagsSetTogetherAreRefusedBeforeAnyHook) {
  const struct {
    Args words;
    const char* error;  // empty: the action runs
  } cases[] = {
      {{"session", "list", "--a", "x", "--c"}, "flags --a and --c cannot be used together"},
      {{"session", "list", "--a=", "--b", "y", "--c=false"},
       "flags --a and --b and --c cannot be used together"},
      {{"session", "list", "--b", "y", "--other", "z"}, ""},
      {{"session", "list"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    HookedTree tree;
    tree.list->Flags().String("a", "", "", "a");
    tree.list->Flags().String("b", "", "", "b");
    tree.list->Flags().Bool("c", "", false, "c");
    tree.list->Flags().String("other", "", "", "other");
    tree.list->MarkFlagsMutuallyExclusive({"a", "b", "c"});
    // The initializers ran; no hook did.
    ExpectRunOrRefusal(tree, c.words, c.error, "init 2");
  }
}

TEST(Execute, FlagPreparationRunsOnceForLinesThatReachTheCommand) {
  const struct {
    Args words;
    bool prepared;
    const char* output;  // a line the output holds, or empty
  } cases[] = {
      {{"version"}, false, ""},
      {{"--help"}, false, ""},
      {{"__complete", "s"}, false, ""},
      {{"session", "list"}, true, ""},
      {{"s", "ls", "--project", "p2"}, true, ""},
      {{"session", "--help"},
       true,
       R"(-p, --project string   project id, one of: p1 | p2 (default "p1"))"},
      {{"help", "session", "list"}, true, R"((default "p1"))"},
      {{"__complete", "session", "list", "--pro"}, true, "--project\tproject id, one of: p1 | p2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    TestTree tree;
    int prepared = 0;
    tree.session->prepare_flags = [&prepared](Command& self) {
      ++prepared;
      Flag* project = self.PersistentFlags().Lookup("project");
      project->SetStringDefault("p1");
      project->usage += ", one of: p1 | p2";
    };
    for (int run = 0; run < 2; ++run) ASSERT_TRUE(tree.root.Execute(c.words));
    EXPECT_EQ(prepared, c.prepared ? 1 : 0);
    if (*c.output != 0) {
      EXPECT_NE(tree.out.str().find(c.output), std::string::npos) << tree.out.str();
    }
    if (c.words.size() > 1 && c.words[1] == "list") {
      EXPECT_EQ(tree.list->LookupFlag("project")->StringValue(), c.words.size() > 2 ? "p2" : "p1");
    }
  }
}

TEST(ArgsChecks, AcceptOrRefuseWithTheirTexts) {
  TestTree tree;
  const struct {
    const char* name;
    ArgsCheck check;
    Command* cmd;
    size_t count;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"no args, none", NoArgs(), tree.version, 0, nullptr},
      {"no args, one", NoArgs(), tree.version, 1, "accepts 0 arg(s), received 1"},
      {"no args on a group", NoArgs(), tree.session, 1,
       "unknown command \"w0\" for \"veldrin session\""},
      {"arbitrary", ArbitraryArgs(), tree.version, 5, nullptr},
      {"exact, right", ExactArgs(1), tree.version, 1, nullptr},
      {"exact, none", ExactArgs(1), tree.version, 0, "accepts 1 arg(s), received 0"},
      {"minimum, right", MinimumArgs(1), tree.version, 3, nullptr},
      {"minimum, short", MinimumArgs(1), tree.version, 0,
       "requires at least 1 arg(s), only received 0"},
      {"maximum, right", MaximumArgs(2), tree.version, 2, nullptr},
      {"maximum, over", MaximumArgs(2), tree.version, 3, "accepts at most 2 arg(s), received 3"},
      {"range, inside", RangeArgs(1, 2), tree.version, 2, nullptr},
      {"range, under", RangeArgs(1, 2), tree.version, 0,
       "accepts between 1 and 2 arg(s), received 0"},
      {"range, over", RangeArgs(1, 2), tree.version, 3,
       "accepts between 1 and 2 arg(s), received 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Args args;
    for (size_t i = 0; i < c.count; ++i) args.push_back("w" + std::to_string(i));
    auto status = c.check(*c.cmd, args);
    if (c.error == nullptr) {
      EXPECT_TRUE(status) << status.error().Text();
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().Text(), c.error);
    }
  }
}

TEST(ArgsChecks, NoArgsThroughExecute) {
  TestTree tree;
  auto status = tree.root.Execute({"version", "extra"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "accepts 0 arg(s), received 1");
  EXPECT_TRUE(tree.trace.empty());
}

}  // namespace
}  // namespace veldrin::cli
