// The command-line shell as a user meets it: the real binary, a home of its own, no network.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "support/pty_run.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace veldrin {
namespace {

using testing::ReadFile;
using testing::RunOptions;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::VeldrinBinary;

const std::regex kVersionLine(
    R"(veldrin 0\.2\.3 \(openveld-public; commit (?:[0-9a-f]{10}|unknown); built [^)]+\)\n)");

class ShellE2E : public ::testing::Test {
 protected:
  RunOptions Options(std::map<std::string, std::optional<std::string>> extra = {}) {
    RunOptions options = testing::HomeRunOptions(home_.path());
    options.env["VELDRIN_NO_UPDATE_CHECK"] = "1";
    for (auto& [k, v] : extra) options.env[k] = v;
    return options;
  }
  RunResult Run(const std::vector<std::string>& args,
                std::map<std::string, std::optional<std::string>> extra = {}) {
    return RunProgram(VeldrinBinary(), args, Options(std::move(extra)));
  }
  TempDir home_;
};

TEST_F(ShellE2E, VersionShortcutWalk) {
  // A base URL that the settings step refuses tells the shortcut (status 0, no settings step)
  // from the ordinary version command (the settings step ends the process with status 2).
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"-v"}, 0},
      {{"version"}, 0},
      {{"--version"}, 0},
      {{"--proxy=", "version"}, 0},
      {{"", "-v"}, 0},
      {{"--insecure", "--compat", "-v"}, 0},
      {{"--proxy", "x", "version"}, 2},
      {{"--token", "x", "version"}, 2},
      {{"--", "-v"}, 2},
      {{"help", "version"}, 2},
      // Flags are parsed before the settings step: -v is no flag of `help`.
      {{"help", "-v"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = Run(c.args, {{"VELDRIN_BASE_URL", "http://example.com"}});
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_TRUE(std::regex_match(r.out, kVersionLine)) << r.out;
      EXPECT_EQ(r.err, "");
    } else if (c.status == 1) {
      EXPECT_EQ(r.err, "Error: unknown shorthand flag: 'v' in -v\n");
    } else {
      EXPECT_NE(r.err.find("invalid base URL \"http://example.com\""), std::string::npos) << r.err;
    }
  }
}

TEST_F(ShellE2E, VersionCommandPrintsTheShortcutsLine) {
  RunResult shortcut = Run({"version"});
  RunResult command = Run({"--token", "x", "version"});
  EXPECT_EQ(command.exit_code, 0) << command.err;
  EXPECT_EQ(command.out, shortcut.out);
  EXPECT_FALSE(std::filesystem::exists(home_.Join("config/veldrin/site.json")));
}

TEST_F(ShellE2E, ExitStatuses) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    int status;
    const char* err;  // the whole standard error, or nullptr to skip
  } cases[] = {
      {"root alone shows help", {}, {}, 0, ""},
      {"help", {"help"}, {}, 0, ""},
      {"unknown command", {"nope"}, {}, 1, "Error: unknown command \"nope\" for \"veldrin\"\n"},
      {"unknown flag", {"--nope"}, {}, 1, "Error: unknown flag: --nope\n"},
      {"drive command without a login",
       {"drive", "ls"},
       {{"VELDRIN_SITE", "sg"}},
       1,
       "Error: list folder: not signed in: run `veldrin login` first\n"},
      {"unknown --site",
       {"--site", "xx", "version"},
       {},
       2,
       "Error: unknown site \"xx\" given with --site (valid: sg, cn)\n"},
      {"unknown VELDRIN_SITE",
       {"site"},
       {{"VELDRIN_SITE", "eu"}},
       2,
       "Error: unknown site \"eu\" in VELDRIN_SITE (valid: sg, cn)\n"},
      {"invalid base URL", {"-b", "ftp://x", "site"}, {}, 2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Run(c.args, c.env);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    if (c.err != nullptr) {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST_F(ShellE2E, RootHelpListsGroupsAndGlobalFlags) {
  RunResult r = Run({"--help"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* text : {"Usage:", "veldrin [command]", "login", "session", "user", "completion",
                           "--base-url", "--timeout duration", "(default 30m0s)", "--site"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(r.out.find("doctor "), std::string::npos) << "doctor is hidden";
  EXPECT_EQ(r.out.find("endpoints"), std::string::npos) << "endpoints is hidden";
}

TEST_F(ShellE2E, GroupHelpIsRenderedByTheClient) {
  RunResult r = Run({"code", "--help"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Run a local coding agent on the gateway\n"
            "\n"
            "Usage:\n"
            "  veldrin code [command]\n"
            "Available Commands:\n"
            "  agents   List the agents\n"
            "  models   List the models of an agent\n"
            "  reset    Remove the agent's local installation\n"
            "  upgrade  Install or upgrade the agent\n"
            "\n"
            "Flags:\n"
            "  -a, --agent string            the agent to launch, one of: opencode "
            "(default opencode)\n"
            "      --effort string           reasoning-effort level\n"
            "  -m, --model string            model id, or raw:<model> for a model text\n"
            "  -s, --smaller-model string    small (secondary) model\n"
            "  -h, --help                    help for code\n"
            "\n"
            "Global Flags:\n"
            "  -b, --base-url string         API base URL of the platform\n"
            "      --compat                  accepted for compatibility; has no effect\n"
            "      --idle-timeout duration   idle time-out of agent connections (default 5m0s)\n"
            "      --insecure                do not verify TLS certificates (unsafe)\n"
            "  -o, --output string           output format: json, jsonl or table (default text)\n"
            "      --proxy string            proxy URL (http://, https://, socks5://)\n"
            "      --site string             regional site for this command: sg or cn\n"
            "      --timeout duration        time limit of long waits (default 30m0s)\n"
            "  -t, --token string            access token (instead of the stored login)\n"
            "\n"
            "Use \"veldrin code <command> --help\" for more information about a command.\n");
  // The same renderer serves `help code` and the group run without a subcommand.
  EXPECT_EQ(Run({"help", "code"}).out, r.out);
}

TEST_F(ShellE2E, HelpRepeatsTheSettingsStep) {
  // `help version`: the initializer runs for `help`, then the help hook runs the step again.
  RunResult r = Run({"--insecure", "help", "version"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string warning = "Warning: --insecure is set";
  const size_t first = r.err.find(warning);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_NE(r.err.find(warning, first + 1), std::string::npos) << r.err;
}

TEST_F(ShellE2E, SiteFlagFormsChooseTheSite) {
  // `page` is unavailable on cn: the error tells which site the pre-scan chose.
  const std::string unknown_page = "Error: unknown command \"page\" for \"veldrin\"\n";
  const std::string page_needs_login =
      "Error: list pages: not signed in: run `veldrin login` first\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--site", "cn", "page"}, unknown_page},
      {{"page", "--site=cn"}, unknown_page},
      {{"--site", " cn ", "page"}, unknown_page},
      {{"--site", "cn", "--site", "sg", "page"}, unknown_page},
      // The pre-scan finds no value and keeps sg; the parser then wants one.
      {{"page", "--site"}, "Error: flag needs an argument: --site\n"},
      {{"page", "list", "--site="}, page_needs_login},
      {{"page", "rename", "--", "--site", "cn"},
       "Error: rename page: not signed in: run `veldrin login` first\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = Run(c.args, {{"VELDRIN_NO_SITE_PROMPT", "1"}});
    EXPECT_EQ(r.exit_code, 1);
    // The first-use notice may come first when no site was saved.
    ASSERT_GE(r.err.size(), c.err.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.err.size()), c.err);
  }
}

TEST_F(ShellE2E, FirstUseWithoutATerminalSavesTheDefault) {
  RunResult r = Run({"drive", "ls"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.find("Using site sg (Singapore)."), 0u) << r.err;
  const std::string saved = ReadFile(home_.Join("config/veldrin/site.json"));
  EXPECT_NE(saved.find("\"selected_by\": \"first-use-default\""), std::string::npos) << saved;
  struct stat st;
  ASSERT_EQ(::stat(home_.Join("config/veldrin/site.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The saved file now decides, so the second run asks nothing.
  RunResult again = Run({"drive", "ls"});
  EXPECT_EQ(again.err, "Error: list folder: not signed in: run `veldrin login` first\n");
  // Offline commands never take the first-use step.
  TempDir other;
  RunResult offline = RunProgram(VeldrinBinary(), {"site"}, [&] {
    RunOptions o = Options();
    o.env["VELDRIN_CONFIG_DIR"] = other.Join("config");
    return o;
  }());
  EXPECT_FALSE(std::filesystem::exists(other.Join("config/veldrin/site.json")));
  EXPECT_EQ(offline.err.find("Using site"), std::string::npos) << offline.err;
}

// Under a file-size limit (ulimit -f, as a full disk would refuse the write) the write fails
// with an error, instead of the signal ending the program without a word and leaving its
// temporary file.
TEST_F(ShellE2E, AWritePastTheFileSizeLimitIsAnErrorAndLeavesNoTemporaryFile) {
  RunResult r = RunProgram(
      "/bin/sh", {"-c", "ulimit -f 0; exec \"$0\" site set cn", VeldrinBinary()}, Options());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string head = "Error: save the site selection: save site selection: write " +
                           home_.Join("config/veldrin/.tmp-");
  EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
  const std::string tail = ": File too large\n";
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(home_.Join("config/veldrin")));
}

TEST_F(ShellE2E, CorruptOrLinkedSelectionFileGoesThroughFirstUseAgain) {
  for (const char* kind : {"corrupt", "link"}) {
    SCOPED_TRACE(kind);
    TempDir home;
    const std::string config = home.Join("config/veldrin");
    ASSERT_TRUE(std::filesystem::create_directories(config));
    if (std::string(kind) == "corrupt") {
      home.WriteFile("config/veldrin/site.json", "{\"site\":");
    } else {
      const std::string target = home.WriteFile("target.json", R"({"site":"cn"})");
      ASSERT_EQ(::symlink(target.c_str(), (config + "/site.json").c_str()), 0);
    }
    RunOptions o = Options();
    o.env["VELDRIN_CONFIG_DIR"] = home.Join("config");
    // On cn `page` would be unknown; the unusable file gives sg and the page commands.
    RunResult r = RunProgram(VeldrinBinary(), {"page", "list"}, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Using site sg"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("list pages: not signed in"), std::string::npos) << r.err;
    const std::string saved = ReadFile(config + "/site.json");
    EXPECT_NE(saved.find("\"site\": \"sg\""), std::string::npos) << saved;
  }
}

TEST_F(ShellE2E, FirstUseChooserOnATerminal) {
  const struct {
    const char* answer;
    int status;
    const char* site;     // saved site, nullptr: none saved
    const char* message;  // on the terminal
  } cases[] = {
      {"2\r", 1, "cn", "Site set to cn (China)."},
      {"\r", 1, "sg", "Site set to sg (Singapore)."},
      {"eu\r", 1, nullptr, "Error: unknown site choice \"eu\" (valid: sg, cn)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TempDir home;
    std::map<std::string, std::optional<std::string>> env = {
        {"HOME", home.path()},
        {"VELDRIN_CONFIG_DIR", home.Join("config")},
        {"VELDRIN_NO_UPDATE_CHECK", "1"},
        {"VELDRIN_NO_SITE_PROMPT", std::nullopt},
        {"VELDRIN_SITE", std::nullopt},
        {"VELDRIN_ENV_FILE", home.Join("none.env")},
    };
    auto r =
        testing::RunInPty(VeldrinBinary(), {"drive", "ls"}, env, {{"(Enter for sg): ", c.answer}});
    EXPECT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, c.status) << r.screen;
    EXPECT_NE(r.screen.find("Choose the site you work with:"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find(c.message), std::string::npos) << r.screen;
    const std::string saved = ReadFile(home.Join("config/veldrin/site.json"));
    if (c.site == nullptr) {
      EXPECT_EQ(saved, "");
    } else {
      EXPECT_NE(saved.find(std::string("\"site\": \"") + c.site + "\""), std::string::npos);
      EXPECT_NE(saved.find("\"selected_by\": \"first-use-chooser\""), std::string::npos);
    }
  }
}

// Only the completion query itself skips the site step; the script command is a command like
// any other.
TEST_F(ShellE2E, CompletionScriptsGoThroughTheSiteStep) {
  RunResult r = Run({"completion", "bash"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("complete "), std::string::npos);
  EXPECT_NE(ReadFile(home_.Join("config/veldrin/site.json"))
                .find("\"selected_by\": \"first-use-default\""),
            std::string::npos);
}

TEST_F(ShellE2E, EnvironmentFileFeedsTheSettingsButNeverOverrides) {
  home_.WriteFile(".env", "VELDRIN_BASE_URL=\"http://example.com\"\n");
  RunResult from_file = Run({"site"});
  EXPECT_EQ(from_file.exit_code, 2);
  EXPECT_NE(from_file.err.find("invalid base URL \"http://example.com\""), std::string::npos)
      << from_file.err;
  // A variable set in the shell, even to the empty text, keeps its value.
  RunResult kept = Run({"--insecure", "help", "version"}, {{"VELDRIN_BASE_URL", ""}});
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  // The file is applied before the settings but after the version shortcut and site pre-scan.
  home_.WriteFile(".env", "VELDRIN_SITE=cn\n");
  RunResult site = Run({"page", "list"}, {{"VELDRIN_NO_SITE_PROMPT", "1"}});
  EXPECT_NE(site.err.find("list pages: not signed in"), std::string::npos) << site.err;
}

// The network library is loaded on the first request: what needs none never reads it. The loader's
// trace (LD_DEBUG) names every library it opens.
TEST_F(ShellE2E, OnlyARequestLoadsTheNetworkLibrary) {
  const std::vector<std::vector<std::string>> offline = {{"version"},
                                                         {"--help"},
                                                         {"user", "--help"},
                                                         {"__complete", "us"},
                                                         {"__complete", "user", ""}};
  for (const auto& args : offline) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const RunResult r = Run(args, {{"LD_DEBUG", "files"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("libcurl"), std::string::npos);
  }
  // A request to a closed port: the library is loaded, and the request fails as a request.
  const RunResult request = Run(
      {"user", "me"},
      {{"LD_DEBUG", "files"}, {"VELDRIN_BASE_URL", "http://127.0.0.1:1"}, {"VELDRIN_TOKEN", "t"}});
  EXPECT_NE(request.exit_code, 0);
  EXPECT_NE(request.err.find("libcurl.so.4"), std::string::npos);
}

}  // namespace
}  // namespace veldrin
