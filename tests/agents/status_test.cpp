#include "agents/status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "catalog_fixture.h"
#include "installers/claude.h"
#include "installers/opencode.h"
#include "support/processes.h"

namespace veldrin::agents {
namespace {

using namespace std::chrono_literals;

// A vendor-cache agent, two agents of no usable kind under one label, and the npm agent.
constexpr const char* kStatusCatalog = R"yaml(
version: 3
defaultAgent: opencode
agents:
  claude: {kind: claude, label: Claude Code}
  zeta: {kind: other, label: Same}
  alpha: {kind: other, label: Same}
  opencode: {kind: opencode}
)yaml";

class AgentStatusTest : public CatalogTest {
 protected:
  AgentStatusTest() { env_.Set("VELDRIN_HOME", home_.Join("base")); }
  // An executable that prints the text for the version argument.
  std::string Agent(const std::string& name, const std::string& output) {
    return testing::WriteScript(scripts_, name, "printf '" + output + "'\n");
  }
  testing::TempDir scripts_;
};

TEST_F(AgentStatusTest, TheBuiltInCatalogueHasOneDefaultRow) {
  env_.Set(installers::kOpencodeExternalBinVar, home_.Join("missing"));
  const std::vector<AgentStatus> rows = ListAgentStatus();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (AgentStatus{.name = "opencode",
                                  .label = "opencode",
                                  .kind = "opencode",
                                  .is_default = true,
                                  .reason = "VELDRIN_OPENCODE_EXTERNAL_BIN names " +
                                            home_.Join("missing") + ", which cannot be found"}));
}

TEST_F(AgentStatusTest, RowsAreSortedByNameWithTheirKindsStatus) {
  UseCatalog(kStatusCatalog);
  const std::string claude = Agent("claude", "2.1.0 (Claude Code)\\n");
  const std::string opencode = Agent("opencode", "1.17.9\\n");
  env_.Set(installers::kClaudeBinVar, claude);
  env_.Set(installers::kOpencodeExternalBinVar, opencode);

  const std::vector<AgentStatus> rows = ListAgentStatus();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (AgentStatus{.name = "alpha", .label = "Same", .kind = "other"}));
  EXPECT_EQ(rows[1], (AgentStatus{.name = "claude",
                                  .label = "Claude Code",
                                  .kind = "claude",
                                  .version = "2.1.0",
                                  .binary = claude,
                                  .from_path = true}));
  EXPECT_EQ(rows[2], (AgentStatus{.name = "opencode",
                                  .label = "opencode",
                                  .kind = "opencode",
                                  .is_default = true,
                                  .version = "1.17.9",
                                  .binary = opencode,
                                  .from_path = true}));
  EXPECT_EQ(rows[3], (AgentStatus{.name = "zeta", .label = "Same", .kind = "other"}));
}

TEST_F(AgentStatusTest, AnOpencodeFoundOnThePathIsRunOnceForItsVersion) {
  const std::string runs = scripts_.Join("runs");
  const std::string opencode =
      testing::WriteScript(scripts_, "opencode", "echo run >> '" + runs + "'\necho 1.17.7\n");
  env_.Unset(installers::kOpencodeExternalBinVar);
  env_.Set("PATH", scripts_.path() + ":/usr/bin:/bin");
  const KindStatus status = AgentKindStatus("opencode");
  EXPECT_EQ(status, (KindStatus{.version = "1.17.7", .binary = opencode, .from_path = true}));
  EXPECT_EQ(testing::ReadFile(runs), "run\n");
}

TEST_F(AgentStatusTest, AnExecutableInTheVendorFolderIsNotFromThePath) {
  const std::string vendor = installers::ClaudeVendorBinaryPath();
  std::filesystem::create_directories(std::filesystem::path(vendor).parent_path());
  testing::WriteScript(scripts_, "v", "echo 3.0.0\n");
  std::filesystem::copy_file(scripts_.Join("v"), vendor);
  const KindStatus status = AgentKindStatus("claude");
  EXPECT_EQ(status, (KindStatus{.version = "3.0.0", .binary = vendor}));
  EXPECT_EQ(AgentKindStatus(""), KindStatus{});
  EXPECT_EQ(AgentKindStatus("Claude"), KindStatus{});
}

TEST(AgentStatusRow, EncodesOnlyTheKeysThatCarrySomething) {
  struct Case {
    AgentStatus row;
    const char* want;
  } cases[] = {
      {{.name = "x", .label = "X", .kind = ""},
       R"({"name":"x","label":"X","kind":"","default":false})"},
      {{.name = "c",
        .label = "C",
        .kind = "claude",
        .is_default = true,
        .version = "1.0",
        .binary = "/b",
        .from_path = true,
        .reason = "r"},
       R"({"name":"c","label":"C","kind":"claude","default":true,"version":"1.0","binary":"/b","fromPath":true,"reason":"r"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(EncodeAgentStatus(c.row).dump(), c.want);
  }
}

TEST(IsOutsideFolder, ComparesTheLeadingTextExactly) {
  EXPECT_FALSE(IsOutsideFolder("", "/v"));
  EXPECT_FALSE(IsOutsideFolder("/v/bin/a", "/v"));
  EXPECT_FALSE(IsOutsideFolder("/vx/a", "/v"));  // no separator check
  EXPECT_TRUE(IsOutsideFolder("/V/a", "/v"));
  EXPECT_TRUE(IsOutsideFolder("/usr/bin/a", "/v"));
}

TEST(ProbeAgentVersion, TakesTheFirstWordOfWhatTheAgentPrints) {
  testing::TempDir dir;
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"echo '1.2.3 (Claude Code) extra'\n", "1.2.3"},
      {"printf '\\n  v9\\tbuild\\n'\n", "v9"},
      {"printf '2.0\\r\\n'\n", "2.0"},
      {"printf '\\n\\n  \\n'\n", ""},
      {"echo 1.0; exit 1\n", ""},
      {"echo 1.0 >&2\n", ""},
      {"[ \"$1\" = --version ] && echo ok\n", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(ProbeAgentVersion(testing::WriteScript(dir, "agent", c.body)), c.want);
  }
  EXPECT_EQ(ProbeAgentVersion(dir.Join("missing")), "");
}

TEST(ProbeAgentVersion, AnAgentThatDoesNotEndInTimeGivesNoVersion) {
  testing::TempDir dir;
  const std::string agent = testing::WriteScript(dir, "agent", "echo 1.0\nexec sleep 30\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ProbeAgentVersion(agent, 200ms), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

class AgentModelsTest : public CatalogTest {};

TEST_F(AgentModelsTest, GivesTheCompletedAgentsListNoneOrAnError) {
  auto builtin = AgentModels("opencode");
  ASSERT_TRUE(builtin && *builtin);
  EXPECT_EQ((*builtin)->size(), 12u);
  EXPECT_EQ((*builtin)->front().id, "openai/gpt-5.5");

  client::CurrentSite() = client::SiteTable().at("cn");
  auto site = AgentModels("opencode");
  ASSERT_TRUE(site && *site);
  EXPECT_EQ((*site)->size(), 7u);

  UseCatalog(R"yaml(
version: 3
agents:
  none: {kind: claude}
  empty: {kind: claude, models: []}
)yaml");
  auto none = AgentModels("none");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto empty = AgentModels("empty");
  ASSERT_TRUE(empty && *empty);
  EXPECT_TRUE((*empty)->empty());

  auto unknown = AgentModels("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "unknown agent \"nope\"");
}

}  // namespace
}  // namespace veldrin::agents
