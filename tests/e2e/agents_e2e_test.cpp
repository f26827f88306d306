// `code` and `studio` as a user meets them: a copy of the real binary with its catalogue in
// "shared" beside it, a stand-in agent that records what it was given, and the platform on
// 127.0.0.1 handing out the gateway key.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/process.h"
#include "support/fake_platform.h"
#include "support/pty_run.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace veldrin {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::FakeReply;
using testing::ReadFile;
using testing::RunResult;
using testing::TempDir;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::optional<std::string>>;

constexpr const char* kKeyPath = "/v1/cli/api-key";
constexpr const char* kGatewayKey = "gw-secret-4711";
constexpr const char* kWebURL = "https://web.example.test";

constexpr const char* kCatalog = R"yaml(version: 3
defaultAgent: claude
agents:
  claude:
    kind: claude
    runtime: {package: fake-claude}
    effort: {mode: env, env: CLAUDE_CODE_EFFORT_LEVEL, allowed: [low, high]}
    env: {ANTHROPIC_DEFAULT_OPUS_MODEL: gw-opus, NOT_ADMITTED: x}
    allowedEnv: [ANTHROPIC_DEFAULT_OPUS_MODEL, NOT_ADMITTED]
    models:
      - {id: sonnet, label: Sonnet, value: claude-sonnet-x, default: true}
      - {id: haiku, label: Haiku}
  opencode:
    kind: opencode
    runtime: {package: opencode-ai, pinnedVersion: "1.17.7"}
    effort: {mode: flag, flag: "--variant", allowed: [low, high]}
    env: {CATALOG_PAIR: from-catalogue}
    smallModel: openai/mini
    providers:
      - {id: openai, baseUrlPath: /v1, protocol: openai, enabled: true, npm: "@ai-sdk/openai"}
    models:
      - {id: openai/big, label: Big, default: true}
      - {id: openai/mini, label: Mini, small: true}
)yaml";

// What the stand-in agent recorded.
struct Record {
  Args args;
  std::map<std::string, std::string> env;
  std::vector<std::string> env_order;  // the names, in order
  std::vector<std::string> lines;
  bool started = false;

  static Record Read(const std::string& path) {
    Record r;
    if (!std::filesystem::exists(path)) return r;
    r.started = true;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("arg ")) {
        r.args.push_back(line.substr(4));
      } else if (line.starts_with("env ")) {
        const std::string entry = line.substr(4);
        const size_t eq = entry.find('=');
        r.env[entry.substr(0, eq)] = entry.substr(eq + 1);
        r.env_order.push_back(entry.substr(0, eq));
      } else {
        r.lines.push_back(line);
      }
    }
    return r;
  }
  size_t Count(const std::string& line) const {
    return std::count(lines.begin(), lines.end(), line);
  }
  ptrdiff_t IndexOf(const std::string& name) const {
    const auto it = std::find(env_order.begin(), env_order.end(), name);
    return it == env_order.end() ? -1 : it - env_order.begin();
  }
};

class AgentsE2E : public ::testing::Test {
 protected:
  AgentsE2E() {
    platform_.Route("POST", kKeyPath,
                    {FakeReply{200, fmt::format(R"({{"key":"{}"}})", kGatewayKey)}});
    // The binary runs from a tree of its own, so the catalogue (and a manifest) beside it count.
    std::filesystem::create_directories(tree_.Join("bin"));
    std::filesystem::copy_file(testing::VeldrinBinary(), Binary());
    tree_.WriteFile("bin/shared/veldrin-agents.yaml", kCatalog);
  }

  std::string Binary() const { return tree_.Join("bin/veldrin"); }
  std::string RecordPath() const { return home_.Join("record.txt"); }
  Record Recorded() const { return Record::Read(RecordPath()); }
  size_t KeyRequests() const { return platform_.Count("POST", kKeyPath); }

  testing::RunOptions Options(const Env& extra) const {
    testing::RunOptions options =
        testing::SignedInRunOptions(home_.path(), platform_.base_url(), "");
    options.env.insert({{"VELDRIN_CLAUDE_NO_UPDATE_CHECK", "1"},
                        {"VELDRIN_STUDIO_NO_UPDATE_CHECK", "1"},
                        {"VELDRIN_WEB_URL", kWebURL},
                        {"VELDRIN_CLAUDE_BIN", VELDRIN_FAKE_AGENT},
                        {"VELDRIN_OPENCODE_BIN", VELDRIN_FAKE_AGENT},
                        {"VELDRIN_STUDIO_BIN", VELDRIN_FAKE_AGENT},
                        {"FAKE_AGENT_RECORD", RecordPath()}});
    for (const auto& [k, v] : extra) options.env[k] = v;
    return options;
  }

  Env BaseEnv(const Env& extra) const { return Options(extra).env; }

  RunResult Run(const Args& args, const Env& extra = {}) {
    std::filesystem::remove(RecordPath());
    return testing::RunProgram(Binary(), args, Options(extra));
  }

  // The binary started in a process group of its own, for a test that signals it while it runs.
  platform::ChildProcess Start(const Args& args, const Env& extra) {
    std::filesystem::remove(RecordPath());
    auto child = platform::ChildProcess::Spawn({.program = Binary(),
                                                .args = args,
                                                .env = testing::ProgramEnvironment(Options(extra)),
                                                .working_dir = home_.path(),
                                                .new_process_group = true,
                                                .stdin_mode = platform::Stdio::kNull,
                                                .stdout_mode = platform::Stdio::kNull,
                                                .stderr_mode = platform::Stdio::kNull});
    EXPECT_TRUE(child) << child.error().Text();
    return std::move(*child);
  }

  // Waits until the agent has recorded everything it was given.
  void WaitUntilReady() const {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (Recorded().Count("ready") == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(Recorded().Count("ready"), 1u);
  }

  static int ExitCodeOf(platform::ChildProcess& child) {
    auto status = child.Wait();
    EXPECT_TRUE(status);
    return status->signal != 0 ? 128 + status->signal : status->code;
  }

  FakePlatform platform_;
  TempDir home_;
  TempDir tree_;
};

TEST_F(AgentsE2E, CodePassesTheArgumentsWithTheModelAndEffortInjectedOnce) {
  const struct {
    Args args;
    Args want;
  } cases[] = {
      {{"code"}, {"--model", "claude-sonnet-x"}},
      {{"code", "-m", "haiku", "--", "--model", "y"}, {"--model", "y"}},
      {{"code", "--", "--model=y"}, {"--model=y"}},
      {{"code", "--", "run", "x"}, {"run", "--model", "claude-sonnet-x", "x"}},
      {{"code", "x", "--", "y"}, {"y", "--model", "claude-sonnet-x"}},
      {{"code", "x", "y"}, {"x", "--model", "claude-sonnet-x", "y"}},
      {{"code", "-m", "raw:my-model"}, {"--model", "my-model"}},
      {{"code", "-a", "opencode", "--effort", "high", "--", "-p", "hi"},
       {"--model", "openai/big", "--variant", "high", "-p", "hi"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Recorded().args, c.want);
  }
}

TEST_F(AgentsE2E, CodeRefusesUnknownChoicesBeforeAnythingStarts) {
  const struct {
    Args args;
    const char* err;
  } cases[] = {
      {{"code", "-m", "opus"},
       "Error: unknown model \"opus\" for agent \"claude\" (available: sonnet, haiku)\n"},
      {{"code", "--effort", "max"},
       "Error: unknown effort \"max\" for agent \"claude\" (available: low, high)\n"},
      {{"code", "-a", "nope"}, "Error: unknown agent \"nope\" (available: claude, opencode)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(Recorded().started);
  }
  EXPECT_EQ(KeyRequests(), 0u);
}

TEST_F(AgentsE2E, SubcommandsTakeTheAgentFromTheInheritedFlag) {
  const RunResult upgrade = Run({"code", "upgrade", "-a", "opencode", "--check"});
  EXPECT_EQ(upgrade.exit_code, 0) << upgrade.err;
  EXPECT_TRUE(upgrade.out.starts_with("OpenCode is kept at the pinned version 1.17.7;"))
      << upgrade.out;

  const RunResult agents = Run({"code", "agents", "--json"});
  EXPECT_EQ(agents.exit_code, 0) << agents.err;
  const auto rows = nlohmann::json::parse(agents.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("name"), "claude");
  EXPECT_EQ(rows[1].at("name"), "opencode");

  const RunResult models = Run({"code", "models", "--json", "-a", "opencode"});
  EXPECT_EQ(models.exit_code, 0) << models.err;
  EXPECT_EQ(nlohmann::json::parse(models.out).at("agent"), "opencode");

  for (const Args& args :
       {Args{"code", "models", "-a", "nope"}, Args{"code", "reset", "-a", "nope"},
        Args{"code", "upgrade", "-a", "nope"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("\"nope\""), std::string::npos) << r.err;
  }
  EXPECT_FALSE(Recorded().started);
}

TEST_F(AgentsE2E, InformationOptionsStartTheAgentWithoutSignInOrKey) {
  for (const char* agent : {"claude", "opencode"}) {
    SCOPED_TRACE(agent);
    const RunResult r =
        Run({"code", "-a", agent, "--", "--help"}, {{"VELDRIN_TOKEN", std::nullopt}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const Record rec = Recorded();
    ASSERT_TRUE(rec.started);
    EXPECT_EQ(rec.args.back(), "--help");
    for (const char* name :
         {"ANTHROPIC_AUTH_TOKEN", "OPENCODE_AUTH_CONTENT", "OPENCODE_CONFIG_CONTENT"}) {
      EXPECT_EQ(rec.env.count(name), 0u) << name;
    }
  }
  EXPECT_EQ(KeyRequests(), 0u);
}

TEST_F(AgentsE2E, UpdateAsFirstArgumentRunsTheWorkerAndStartsNothing) {
  platform_.Route("GET", "/fake-claude/latest", {FakeReply{200, R"({"version":"1.0.0"})"}});
  home_.WriteFile("veldrin-home/vendor/claude/node_modules/fake-claude/package.json",
                  R"({"name":"fake-claude","version":"1.0.0"})");
  const RunResult r =
      Run({"code", "--", "update"}, {{"VELDRIN_CLAUDE_REGISTRY", platform_.base_url()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("1.0.0"), std::string::npos) << r.out;
  EXPECT_FALSE(Recorded().started);
  EXPECT_EQ(KeyRequests(), 0u);
  EXPECT_EQ(platform_.Count("GET", "/fake-claude/latest"), 1u);
}

TEST_F(AgentsE2E, TheAgentsStatusBecomesTheClients) {
  const struct {
    Env env;
    int want;
  } cases[] = {
      {{{"FAKE_AGENT_EXIT", "3"}}, 3},
      {{{"FAKE_AGENT_EXIT", "0"}}, 0},
      {{{"FAKE_AGENT_RAISE", "9"}}, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const RunResult r = Run({"code"}, c.env);
    EXPECT_EQ(r.exit_code, c.want) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(AgentsE2E, CtrlCReachesTheAgentOnceAndOneThatIgnoresItIsKilledAfterTheGrace) {
  {
    platform::ChildProcess client =
        Start({"code"}, {{"FAKE_AGENT_WAIT", "1"}, {"FAKE_AGENT_EXIT", "5"}});
    WaitUntilReady();
    ASSERT_EQ(::kill(client.Pid(), SIGINT), 0);
    EXPECT_EQ(ExitCodeOf(client), 5);
    EXPECT_EQ(Recorded().Count("signal 2"), 1u);
  }
  {
    platform::ChildProcess client = Start({"code"}, {{"FAKE_AGENT_WAIT", "1"},
                                                     {"FAKE_AGENT_IGNORE_INT", "1"},
                                                     {"VELDRIN_AGENT_KILL_GRACE", "200ms"}});
    WaitUntilReady();
    ASSERT_EQ(::kill(client.Pid(), SIGINT), 0);
    EXPECT_EQ(ExitCodeOf(client), 255);
    EXPECT_EQ(Recorded().Count("signal 2"), 1u);
  }
}

TEST_F(AgentsE2E, OnATerminalTheAgentReadsItUnstoppedAndTheClientEndsWithIt) {
  std::map<std::string, std::optional<std::string>> env =
      BaseEnv({{"FAKE_AGENT_PRINT", "agent prompt>"},
               {"FAKE_AGENT_READ_LINE", "1"},
               {"FAKE_AGENT_EXIT", "4"}});
  std::filesystem::remove(RecordPath());
  const testing::PtyResult r =
      testing::RunInPty(Binary(), {"code"}, env, {{"agent prompt>", "hello\n"}}, 30);
  ASSERT_FALSE(r.timed_out) << r.screen;
  EXPECT_EQ(r.exit_code, 4) << r.screen;
  const Record rec = Recorded();
  EXPECT_EQ(rec.Count("tty 1 fg 1"), 1u) << "the agent's group holds the terminal";
  EXPECT_EQ(rec.Count("line hello"), 1u);
}

TEST_F(AgentsE2E, ClaudeEnvironmentCarriesTheGatewayAndNothingItMustNot) {
  const RunResult r =
      Run({"code", "--effort", "high"}, {{"ANTHROPIC_API_KEY", "sk-user"},
                                         {"ANTHROPIC_BASE_URL", "https://elsewhere.example.test"},
                                         {"CLAUDE_CODE_USE_BEDROCK", "1"},
                                         {"NOT_ADMITTED", "inherited"},
                                         {"VELDRIN_DEBUG", "24680"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const Record rec = Recorded();
  EXPECT_EQ(rec.env.at("ANTHROPIC_AUTH_TOKEN"), kGatewayKey);
  EXPECT_EQ(rec.env.at("ANTHROPIC_BASE_URL"), kWebURL);
  EXPECT_EQ(rec.env.at("ANTHROPIC_DEFAULT_OPUS_MODEL"), "gw-opus");
  EXPECT_EQ(rec.env.at("CLAUDE_CODE_EFFORT_LEVEL"), "high");
  EXPECT_EQ(rec.env.at("NOT_ADMITTED"), "inherited") << "the catalogue may not set it";
  for (const char* gone : {"ANTHROPIC_API_KEY", "CLAUDE_CODE_USE_BEDROCK", "VELDRIN_TOKEN"}) {
    EXPECT_EQ(rec.env.count(gone), 0u) << gone;
  }
  EXPECT_EQ(KeyRequests(), 1u);
  EXPECT_NE(r.err.find("ANTHROPIC_BASE_URL="), std::string::npos) << "the debug log is on";
  EXPECT_EQ(r.err.find(kGatewayKey), std::string::npos) << r.err;
}

TEST_F(AgentsE2E, OpencodeEnvironmentCarriesBothDocumentsAndTheCatalogueInPlace) {
  const RunResult r = Run({"code", "-a", "opencode"}, {{"AAA_BEFORE", "1"},
                                                       {"CATALOG_PAIR", "inherited"},
                                                       {"ZZZ_AFTER", "1"},
                                                       {"OPENAI_API_KEY", "sk-user"},
                                                       {"VELDRIN_DEBUG", "24680"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const Record rec = Recorded();
  EXPECT_EQ(rec.env.at("CATALOG_PAIR"), "from-catalogue");
  EXPECT_LT(rec.IndexOf("CATALOG_PAIR"), rec.IndexOf("ZZZ_AFTER")) << "replaced in place";
  EXPECT_EQ(rec.env.count("OPENAI_API_KEY"), 0u);
  EXPECT_EQ(rec.env.count("VELDRIN_TOKEN"), 0u);
  const auto auth = nlohmann::json::parse(rec.env.at("OPENCODE_AUTH_CONTENT"));
  EXPECT_EQ(auth.at("openai").at("key"), kGatewayKey);
  const auto config = nlohmann::json::parse(rec.env.at("OPENCODE_CONFIG_CONTENT"));
  EXPECT_EQ(config.at("small_model"), "openai/mini");
  EXPECT_EQ(config.at("provider").at("openai").at("options").at("baseURL"),
            std::string(kWebURL) + "/v1");
  const std::string settings = rec.env.at("OPENCODE_CONFIG");
  EXPECT_EQ(ReadFile(settings), "{}\n");
  EXPECT_EQ(testing::ModeOf(settings) & 0777, 0600u);
  EXPECT_EQ(r.err.find(kGatewayKey), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("OPENCODE_CONFIG_CONTENT"), std::string::npos) << r.err;
}

TEST_F(AgentsE2E, TheManifestBesideTheBinaryDecidesWhetherTheAgentStarts) {
  home_.WriteFile("veldrin-home/vendor/claude/node_modules/fake-claude/package.json",
                  R"({"name":"fake-claude","version":"1.0.0"})");
  const std::string manifest =
      tree_.WriteFile("bin/shared/veldrin-manifest.json",
                      R"({"corClaudeCode":{"versions":{"1.0.0":{"bin_sha256":")" +
                          std::string(64, '0') + R"("}}}})");

  const RunResult refused = Run({"code"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("does not match the vendor manifest for version 1.0.0"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(Recorded().started);

  // A manifest that others could have written is not read at all.
  std::filesystem::permissions(manifest, std::filesystem::perms::group_write,
                               std::filesystem::perm_options::add);
  const RunResult started = Run({"code"});
  EXPECT_EQ(started.exit_code, 0) << started.err;
  EXPECT_TRUE(Recorded().started);
}

TEST_F(AgentsE2E, StudioHelpRunsTheChildKeylessThenTheAddendum) {
  const RunResult r = Run({"studio", "--help"}, {{"FAKE_AGENT_PRINT", "studio's own help"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("studio's own help\n\nStarted through veldrin")) << r.out;
  const Record rec = Recorded();
  EXPECT_EQ(rec.args, Args{"--help"});
  EXPECT_EQ(rec.env.at("VELDRIN_STUDIO_CLIENT"), "veldrin");
  EXPECT_EQ(rec.env.count("VELDRIN_STUDIO_API_KEY"), 0u);
  EXPECT_EQ(rec.env.count("VELDRIN_STUDIO_WEB_URL"), 0u);
  EXPECT_EQ(KeyRequests(), 0u);
}

TEST_F(AgentsE2E, StudioRunsSignedInWithTheKeyAndEndsWithTheChildsStatus) {
  const RunResult version = Run({"studio", "-V"}, {{"VELDRIN_TOKEN", std::nullopt}});
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, "");
  EXPECT_EQ(Recorded().args, Args{"-V"});

  const RunResult failed = Run({"studio", "serve", "--port", "1"},
                               {{"FAKE_AGENT_EXIT", "3"}, {"VELDRIN_STUDIO_PASS_WEB_URL", "1"}});
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "");
  const Record rec = Recorded();
  EXPECT_EQ(rec.args, (Args{"serve", "--port", "1"}));
  EXPECT_EQ(rec.env.at("VELDRIN_STUDIO_API_KEY"), kGatewayKey);
  EXPECT_EQ(rec.env.at("VELDRIN_STUDIO_WEB_URL"), kWebURL);
  EXPECT_EQ(KeyRequests(), 1u);

  const RunResult unsigned_run = Run({"studio"}, {{"VELDRIN_TOKEN", std::nullopt}});
  EXPECT_EQ(unsigned_run.exit_code, 1);
  EXPECT_FALSE(Recorded().started);
}

TEST_F(AgentsE2E, CtrlCDuringTheStudioReachesTheChildAndGives255) {
  platform::ChildProcess client =
      Start({"studio"}, {{"FAKE_AGENT_WAIT", "1"}, {"FAKE_AGENT_RAISE", "2"}});
  WaitUntilReady();
  // As the terminal does: the interrupt goes to the whole foreground group.
  ASSERT_EQ(::kill(-client.Pid(), SIGINT), 0);
  EXPECT_EQ(ExitCodeOf(client), 255);
  EXPECT_EQ(Recorded().Count("signal 2"), 1u);
}

}  // namespace
}  // namespace veldrin
