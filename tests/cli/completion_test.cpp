#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "test_tree.h"
#include "util/strings.h"

namespace veldrin::cli {
namespace {

using Lines = std::vector<std::string>;

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST(CompleteCommand, ListsCandidatesAndADirective) {
  const struct {
    Args words;
    Lines lines;
  } cases[] = {
      {{""},
       {"completion\tGenerate the completion script for a shell", "help\tHelp about any command",
        "session\tManage sessions", "studio\tOpen the studio", "version\tShow the version", ":4"}},
      {{},
       {"completion\tGenerate the completion script for a shell", "help\tHelp about any command",
        "session\tManage sessions", "studio\tOpen the studio", "version\tShow the version", ":4"}},
      {{"s"}, {"session\tManage sessions", "studio\tOpen the studio", ":4"}},
      {{"session", "l"}, {"list\tList sessions", "logs\tShow session logs", ":4"}},
      {{"s", "lo"}, {"logs\tShow session logs", ":4"}},
      {{"--token", "x", "ses"}, {"session\tManage sessions", ":4"}},
      {{"--token=x", "-v", "ses"}, {"session\tManage sessions", ":4"}},
      {{"i"}, {":4"}},  // hidden
      {{"__"}, {":4"}},
      {{"session", "list", ""}, {":0"}},
      {{"session", "list", "--l"}, {"--limit\tmost sessions to list", ":4"}},
      {{"version", "-"},
       {"--help\thelp for version", "-h\thelp for version", "--idle-timeout\tidle time-out",
        "--insecure\tskip TLS verification", "--output\toutput mode", "-o\toutput mode",
        "--proxy\tproxy URL", "--timeout\trequest time-out", "--token\taccess token",
        "-t\taccess token", "--verbose\tmore output", "-v\tmore output", ":4"}},
      {{"version", "--t"}, {"--timeout\trequest time-out", "--token\taccess token", ":4"}},
      {{"version", "-t"}, {"-t\taccess token", ":4"}},
      // A flag's value: the shell may offer file names.
      {{"--token", ""}, {":0"}},
      {{"session", "list", "-l", ""}, {":0"}},
      {{"--output=te"}, {":0"}},
      {{"session", "list", "--", "-"}, {":0"}},
      // Flags may follow positional words.
      {{"session", "list", "x", "--l"}, {"--limit\tmost sessions to list", ":4"}},
      {{"bogus", "--token", ""}, {":0"}},
      {{"studio", ""}, {":4"}},
      {{"studio", "-"}, {":4"}},
      {{"bogus", ""}, {":1"}},
      {{"help", ""}, {":0"}},
      {{"completion", ""},
       {"bash\tGenerate the completion script for bash",
        "fish\tGenerate the completion script for fish",
        "powershell\tGenerate the completion script for powershell",
        "zsh\tGenerate the completion script for zsh", ":4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    TestTree tree;
    tree.root.AddCommand(std::make_unique<Command>("internal", "Not for users"))->hidden = true;
    tree.root.PersistentFlags().Bool("debug-dump", "", false, "hidden").hidden = true;
    std::vector<std::string> calls;
    tree.root.OnInitialize([&](const RunContext&) { calls.push_back("init"); });
    tree.root.persistent_pre_run = [&](Command&, const Args&, const RunContext&) -> util::Status {
      calls.push_back("pre-run");
      return {};
    };
    Args words{kCompleteCommand};
    words.insert(words.end(), c.words.begin(), c.words.end());
    ASSERT_TRUE(tree.root.Execute(words));
    EXPECT_EQ(SplitLines(tree.out.str()), c.lines);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(tree.trace.empty());
  }
}

TEST(CompleteCommand, IsHiddenFromHelp) {
  TestTree tree;
  ASSERT_TRUE(tree.root.Execute({"help"}));
  EXPECT_EQ(tree.out.str().find(kCompleteCommand), std::string::npos);
  ASSERT_NE(tree.root.FindChild(kCompleteCommand), nullptr);
  EXPECT_TRUE(tree.root.FindChild(kCompleteCommand)->hidden);
}

TEST(CompletionScripts, NameTheProgramAndCallItBack) {
  const struct {
    const char* shell;
    Lines needles;
  } cases[] = {
      {"bash",
       {"'veldrin' __complete \"${words[@]}\"",
        "complete -o default -F __veldrin_complete 'veldrin'"}},
      {"zsh", {"#compdef veldrin", "'veldrin' __complete", "compdef __veldrin_complete 'veldrin'"}},
      {"fish",
       {"'veldrin' __complete $typed $current",
        "complete -c 'veldrin' -f -a '(__veldrin_complete)'"}},
      {"powershell", {"-CommandName 'veldrin'", "& 'veldrin' '__complete' @typed $current"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    TestTree tree;
    ASSERT_TRUE(tree.root.Execute({"completion", c.shell}));
    const std::string script = tree.out.str();
    for (const auto& needle : c.needles) {
      EXPECT_NE(script.find(needle), std::string::npos) << needle << "\n" << script;
    }
    EXPECT_EQ(script.find("@PROG"), std::string::npos);
    EXPECT_EQ(script.find("@FUNC"), std::string::npos);
  }
}

TEST(CompletionScripts, HelpTellsHowToLoadThem) {
  TestTree tree;
  ASSERT_TRUE(tree.root.Execute({"completion", "--help"}));
  const std::string help = tree.out.str();
  for (const char* needle : {"source <(veldrin completion bash)",
                             "source <(veldrin completion zsh)", "veldrin completion fish | source",
                             "veldrin completion powershell | Out-String | Invoke-Expression"}) {
    EXPECT_NE(help.find(needle), std::string::npos) << needle;
  }
  auto extra = tree.root.Execute({"completion", "bash", "extra"});
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().Text(), "accepts 0 arg(s), received 1");
}

// Runs the demo program's bash completion in a real bash with the words typed so far (the last
// one is the word under the cursor) and returns COMPREPLY.
class BashCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
    const std::string link = bin_.Join("clidemo");
    ASSERT_EQ(::symlink(VELDRIN_CLI_DEMO, link.c_str()), 0);
    const char* path = std::getenv("PATH");
    options_.env["PATH"] = bin_.path() + ":" + (path ? path : "/usr/bin:/bin");
  }

  veldrin::testing::RunResult Bash(const std::string& script, const Args& args) {
    std::vector<std::string> argv{"--norc", "--noprofile", "-c", script, "bash"};
    argv.insert(argv.end(), args.begin(), args.end());
    return veldrin::testing::RunProgram("/bin/bash", argv, options_);
  }

  Lines Complete(const Args& typed) {
    const char* driver = R"(
source <(clidemo completion bash) || exit 3
COMP_WORDS=("$@")
COMP_CWORD=$(( $# - 1 ))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
__clidemo_complete
for reply in "${COMPREPLY[@]}"; do printf '%s\n' "$reply"; done
)";
    Args args{"clidemo"};
    args.insert(args.end(), typed.begin(), typed.end());
    auto result = Bash(driver, args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return SplitLines(result.out);
  }

  veldrin::testing::TempDir bin_;
  veldrin::testing::RunOptions options_;
};

TEST_F(BashCompletion, ScriptRegistersTheCompletionFunction) {
  auto result = Bash("source <(clidemo completion bash) && complete -p clidemo", {});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "complete -o default -F __clidemo_complete clidemo\n");
}

TEST_F(BashCompletion, CompletesSubcommandsAndFlags) {
  const struct {
    Args typed;
    Lines reply;
  } cases[] = {
      {{""}, {"completion", "help", "serve", "session"}},
      {{"se"}, {"serve", "session"}},  // "secret" is hidden
      {{"sec"}, {}},
      {{"session", ""}, {"list", "logs"}},
      {{"session", "lo"}, {"logs"}},
      {{"completion", "b"}, {"bash"}},
      {{"session", "list", "--"}, {"--help", "--limit", "--insecure", "--project", "--token"}},
      {{"session", "list", "-"},
       {"--help", "-h", "--limit", "-l", "--insecure", "--project", "-p", "--token", "-t"}},
      {{"serve", "--p"}, {"--port"}},
      {{"--token", "abc", "ses"}, {"session"}},
      // Bash hands "--token=abc" over in three words.
      {{"--token", "=", "abc", "ses"}, {"session"}},
      {{"session", "list", "--limit", ""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    EXPECT_EQ(Complete(c.typed), c.reply);
  }
}

TEST_F(BashCompletion, CallbackRunsNoInitializerOrCommand) {
  auto result =
      veldrin::testing::RunProgram(VELDRIN_CLI_DEMO, {kCompleteCommand, "serve", ""}, options_);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, ":0\n");
  EXPECT_EQ(result.err, "");
  auto run = veldrin::testing::RunProgram(VELDRIN_CLI_DEMO, {"serve", "a"}, options_);
  EXPECT_EQ(run.out, "ran clidemo serve with 1 word(s)\n");
  EXPECT_EQ(run.err, "initializer ran\n");
}

TEST(CompletionScripts, OtherShellsParseTheirScriptsWhereInstalled) {
  const struct {
    const char* shell;
    const char* program;
    std::vector<std::string> check;
  } cases[] = {
      {"zsh", "/usr/bin/zsh", {"-n"}},
      {"fish", "/usr/bin/fish", {"--no-execute"}},
  };
  bool any = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    if (::access(c.program, X_OK) != 0) continue;
    any = true;
    veldrin::testing::TempDir dir;
    TestTree tree;
    ASSERT_TRUE(tree.root.Execute({"completion", c.shell}));
    auto args = c.check;
    args.push_back(dir.WriteFile("script", tree.out.str()));
    auto result = veldrin::testing::RunProgram(c.program, args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
  if (!any) GTEST_SKIP() << "neither zsh nor fish is installed";
}

}  // namespace
}  // namespace veldrin::cli
