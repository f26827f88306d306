#include "agents/catalog_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "catalog_printers.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "util/strings.h"

namespace veldrin::agents {
namespace {

TEST(CatalogOverridePath, ListsTheVariableThenTwoPlacesForThreeFolders) {
  testing::ScopedEnv env;
  env.Unset(kCatalogVar);
  EXPECT_EQ(CatalogOverridePathFor("/t/a/b/bin/veldrin"),
            (std::vector<std::string>{
                "",
                "/t/a/b/bin/shared/veldrin-agents.yaml",
                "/t/a/b/veldrin-catalog/shared/agents.yaml",
                "/t/a/b/shared/veldrin-agents.yaml",
                "/t/a/veldrin-catalog/shared/agents.yaml",
                "/t/a/shared/veldrin-agents.yaml",
                "/t/veldrin-catalog/shared/agents.yaml",
            }));
  // Above the root the folders stay at the root.
  EXPECT_EQ(CatalogOverridePathFor("/veldrin"), (std::vector<std::string>{
                                                    "",
                                                    "/shared/veldrin-agents.yaml",
                                                    "/veldrin-catalog/shared/agents.yaml",
                                                    "/shared/veldrin-agents.yaml",
                                                    "/veldrin-catalog/shared/agents.yaml",
                                                    "/shared/veldrin-agents.yaml",
                                                    "/veldrin-catalog/shared/agents.yaml",
                                                }));
}

TEST(CatalogOverridePath, TakesTheVariableUnchangedAndStopsWithoutAnExecutable) {
  testing::ScopedEnv env;
  env.Set(kCatalogVar, "rel//dir/../c.yaml");
  EXPECT_EQ(CatalogOverridePathFor(std::nullopt), std::vector<std::string>{"rel//dir/../c.yaml"});
  env.Set(kCatalogVar, "");
  EXPECT_EQ(CatalogOverridePathFor(std::nullopt), std::vector<std::string>{""});
}

TEST(CatalogOverridePath, SearchesFromThisProgramsFolder) {
  const std::vector<std::string> paths = CatalogOverridePath();
  ASSERT_EQ(paths.size(), 7u);
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  const std::string exe(buf, static_cast<size_t>(n));
  EXPECT_EQ(paths[1], exe.substr(0, exe.rfind('/')) + "/shared/veldrin-agents.yaml");
}

// Catalogue files in a temporary tree that stands for an installation: the program at
// x/app/bin/veldrin, so that all six places of the search lie inside the tree (a "shared" folder
// near the build's own program cannot interfere).
class CatalogLoadTest : public testing::CleanEnvTest {
 protected:
  static constexpr const char* kBeside = "x/app/bin/shared/veldrin-agents.yaml";
  static constexpr const char* kSibling = "x/app/veldrin-catalog/shared/agents.yaml";
  static constexpr const char* kParent = "x/app/shared/veldrin-agents.yaml";
  static constexpr const char* kFarthest = "veldrin-catalog/shared/agents.yaml";

  CatalogLoadTest() { settings::Settings().debug = true; }

  void FreshTree() { tree_ = std::make_unique<testing::TempDir>(); }
  std::string Path(const std::string& name) const { return tree_->Join(name); }

  std::string Put(const std::string& name, const std::string& yaml, mode_t mode = 0644) {
    std::string path = tree_->WriteFile(name, yaml);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    return path;
  }

  // Loads as the program at x/app/bin/veldrin would, keeping the debug lines.
  AgentCatalogue Load() {
    ::testing::internal::CaptureStderr();
    AgentCatalogue c = LoadCatalogFrom(CatalogOverridePathFor(Path("x/app/bin/veldrin")));
    debug_ = ::testing::internal::GetCapturedStderr();
    return c;
  }

  size_t DebugLinesWith(const std::string& text) const {
    size_t n = 0;
    for (const std::string& line : util::Split(debug_, '\n')) {
      if (line.find(text) != std::string::npos) ++n;
    }
    return n;
  }

  std::unique_ptr<testing::TempDir> tree_ = std::make_unique<testing::TempDir>();
  std::string debug_;
};

// A catalogue whose default agent tells where it came from.
std::string Marked(const std::string& mark) {
  return "version: 3\ndefaultAgent: " + mark + "\nagents:\n  " + mark + ": {kind: opencode}\n";
}

struct SourceCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // tree path, YAML
  std::optional<std::string> variable;                     // a tree path
  std::string want_default;                                // "opencode": the built-in document
  std::vector<std::string> want_debug;                     // each on exactly one line
};

TEST_F(CatalogLoadTest, TakesTheFirstUsableSource) {
  const SourceCase cases[] = {
      {"variable unset, nothing found: the built-in document", {}, std::nullopt, "opencode", {}},
      {"variable unset: the file beside the program",
       {{kBeside, Marked("beside")}},
       std::nullopt,
       "beside",
       {}},
      {"the nearer folder first",
       {{kParent, Marked("parent")}, {kSibling, Marked("sibling")}},
       std::nullopt,
       "sibling",
       {}},
      {"the farthest place", {{kFarthest, Marked("far")}}, std::nullopt, "far", {}},
      {"the named file before all others",
       {{"mine.yaml", Marked("mine")}, {kBeside, Marked("beside")}},
       "mine.yaml",
       "mine",
       {}},
      {"a missing named file: one line, then the next candidate",
       {{kBeside, Marked("beside")}},
       "missing.yaml",
       "beside",
       {"missing.yaml: No such file or directory"}},
      {"version 4 is skipped, naming it",
       {{kBeside, "version: 4\nagents: {a: {}}\n"}},
       std::nullopt,
       "opencode",
       {"unsupported catalogue version 4", "veldrin-agents.yaml is not a usable catalogue"}},
      {"a negative version is skipped, naming it",
       {{kBeside, "version: -1\nagents: {a: {}}\n"}, {kParent, Marked("parent")}},
       std::nullopt,
       "parent",
       {"unsupported catalogue version -1"}},
      {"valid YAML without agents is skipped",
       {{kBeside, "version: 3\ndefaultAgent: x\n"}},
       std::nullopt,
       "opencode",
       {"is not a usable catalogue"}},
      {"agents: null is skipped",
       {{kBeside, "version: 3\nagents: null\n"}},
       std::nullopt,
       "opencode",
       {"is not a usable catalogue"}},
      {"a file that does not decode is skipped",
       {{kBeside, "agents: [unclosed\n"}},
       std::nullopt,
       "opencode",
       {"is not a usable catalogue"}},
      {"a repeated key is skipped",
       {{kBeside, "version: 3\nagents:\n  a: {label: one}\n  a: {label: two}\n"}},
       std::nullopt,
       "opencode",
       {"is not a usable catalogue"}},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshTree();
    for (const auto& [name, yaml] : c.files) Put(name, yaml);
    if (c.variable)
      env_.Set(kCatalogVar, Path(*c.variable));
    else
      env_.Unset(kCatalogVar);
    const AgentCatalogue catalogue = Load();
    EXPECT_EQ(catalogue.default_agent, c.want_default) << debug_;
    for (const std::string& line : c.want_debug) EXPECT_EQ(DebugLinesWith(line), 1u) << debug_;
  }
}

TEST_F(CatalogLoadTest, ListingOnlyOneAgentHidesTheBuiltInOne) {
  Put(kBeside, "version: 3\nagents:\n  claude: {kind: claude}\n");
  const AgentCatalogue c = Load();
  ASSERT_EQ(c.agents.size(), 1u);
  EXPECT_EQ(c.agents.begin()->first, "claude");
  EXPECT_EQ(c.default_agent, "");
}

struct LegacyCase {
  const char* name;
  std::string yaml;
  std::string agent;
  AgentSpec want;
};

AgentSpec Legacy(const char* kind, const char* label, AgentEffort effort) {
  AgentSpec s;
  s.kind = kind;
  s.label = label;
  s.model_flag = "--model";
  s.effort = std::move(effort);
  return s;
}

TEST_F(CatalogLoadTest, BringsOlderVersionsToVersionThree) {
  const std::vector<std::string> levels = {"low", "medium", "high"};
  AgentSpec v2_claude =
      Legacy("claude", "claude", {"env", "CLAUDE_CODE_EFFORT_LEVEL", "", "medium", levels});
  v2_claude.runtime.command = "claude-bin";
  v2_claude.command = "claude-bin";  // the old field stays
  AgentSpec v1_opencode =
      Legacy("opencode", "opencode", {"flag", "", "--variant", "medium", levels});
  v1_opencode.providers = DefaultProviders();
  AgentSpec v0_other = Legacy("", "other", {});
  v0_other.auth = {"tp", "BASE", "KEY"};
  v0_other.token_provider = "tp";
  v0_other.base_url_env = "BASE";
  v0_other.api_key_env = "KEY";
  v0_other.args = {"--yes"};
  v0_other.model_env = "MODEL";
  AgentSpec kept_new =
      Legacy("claude", "claude", {"env", "CLAUDE_CODE_EFFORT_LEVEL", "", "medium", levels});
  kept_new.runtime.command = "new";
  kept_new.command = "old";
  AgentSpec listed = Legacy("opencode", "opencode", {"flag", "", "--variant", "medium", levels});
  listed.providers = {{"p", "/x", "openai", false, ""}};

  const LegacyCase cases[] = {
      {"v2 claude with a top-level command",
       "version: 2\nagents:\n  claude:\n    command: claude-bin\n", "claude", v2_claude},
      {"v1 opencode without kind or providers", "version: 1\nagents:\n  opencode: {}\n", "opencode",
       v1_opencode},
      {"v0 (no version key), old fields moved, others carried",
       "agents:\n  other:\n    tokenProvider: tp\n    baseUrlEnv: BASE\n    apiKeyEnv: KEY\n"
       "    args: [--yes]\n    modelEnv: MODEL\n",
       "other", v0_other},
      {"a new field is not replaced by an old one",
       "version: 2\nagents:\n  claude:\n    command: old\n    runtime: {command: new}\n", "claude",
       kept_new},
      {"an old npm agent's own providers are kept",
       "version: 0\nagents:\n  opencode:\n    providers: [{id: p, baseUrlPath: /x, protocol: "
       "openai}]\n",
       "opencode", listed},
  };
  for (const LegacyCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshTree();
    Put(kBeside, c.yaml);
    const AgentCatalogue catalogue = Load();
    EXPECT_EQ(catalogue.version, 3);
    ASSERT_EQ(catalogue.agents.count(c.agent), 1u) << debug_;
    EXPECT_EQ(catalogue.agents.at(c.agent), c.want);
  }
}

TEST_F(CatalogLoadTest, SkipsAFoundFileThatOthersCanChange) {
  struct Case {
    const char* name;
    mode_t mode;
  };
  for (const Case& c : {Case{"group-writable", 0664}, Case{"world-writable", 0646}}) {
    SCOPED_TRACE(c.name);
    FreshTree();
    const std::string path = Put(kBeside, Marked("beside"), c.mode);
    Put(kParent, Marked("parent"));
    EXPECT_EQ(Load().default_agent, "parent");
    EXPECT_EQ(DebugLinesWith(path + " is writable by its group or others"), 1u) << debug_;
  }
}

TEST_F(CatalogLoadTest, SkipsAFoundFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string path = Put(kBeside, Marked("beside"));
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Load().default_agent, "opencode");
  EXPECT_EQ(DebugLinesWith(path + " is owned by user 65534"), 1u) << debug_;
}

TEST_F(CatalogLoadTest, ReadsTheNamedFileAsNamed) {
  const std::string path = Put("mine.yaml", Marked("mine"), 0666);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  env_.Set(kCatalogVar, path);
  EXPECT_EQ(Load().default_agent, "mine");
}

TEST_F(CatalogLoadTest, ReadsAgainOnEveryLoad) {
  Put(kBeside, Marked("first"));
  EXPECT_EQ(Load().default_agent, "first");
  Put(kBeside, Marked("second"));
  EXPECT_EQ(Load().default_agent, "second");
}

TEST_F(CatalogLoadTest, WritesNoDebugLinesWhenTheLogIsOff) {
  settings::Settings().debug = false;
  env_.Set(kCatalogVar, Path("missing.yaml"));
  Put(kBeside, "version: 9\nagents: {}\n");
  EXPECT_EQ(Load().default_agent, "opencode");
  EXPECT_EQ(debug_, "");
}

}  // namespace
}  // namespace veldrin::agents
