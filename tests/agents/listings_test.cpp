#include "agents/listings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "catalog_fixture.h"
#include "installers/opencode.h"

namespace veldrin::agents {
namespace {

const std::vector<AgentStatus> kRows = {
    {.name = "claude",
     .label = "Claude Code",
     .kind = "claude",
     .binary = "/usr/bin/claude",
     .from_path = true},
    {.name = "opencode",
     .label = "open & <code>",
     .kind = "opencode",
     .is_default = true,
     .version = "1.17.7",
     .binary = "/h/v/opencode"},
    {.name = "x", .label = "x", .kind = ""},
    {.name = "y", .label = "y", .kind = "opencode", .reason = "no opencode executable was found"},
};

TEST(AgentsListing, TheTableAlignsSixColumnsWithItsFixedTexts) {
  std::ostringstream out;
  PrintAgentsTable(out, kRows);
  EXPECT_EQ(
      out.str(),
      "NAME      KIND      LABEL          DEFAULT  VERSION        BINARY\n"
      "claude    claude    Claude Code             unknown        /usr/bin/claude (from PATH)\n"
      "opencode  opencode  open & <code>  \u2713        1.17.7         /h/v/opencode\n"
      "x                   x                       not installed  not found\n"
      "y         opencode  y                       not installed  (unavailable: no opencode "
      "executable was found)\n");
}

TEST(AgentsListing, TheJSONLeavesOutEmptyKeysAndEscapesMarkup) {
  std::ostringstream out;
  ASSERT_TRUE(PrintAgentsJSON(out, {kRows[0], kRows[1], kRows[2]}));
  EXPECT_EQ(out.str(), R"([
  {
    "name": "claude",
    "label": "Claude Code",
    "kind": "claude",
    "default": false,
    "binary": "/usr/bin/claude",
    "fromPath": true
  },
  {
    "name": "opencode",
    "label": "open \u0026 \u003ccode\u003e",
    "kind": "opencode",
    "default": true,
    "version": "1.17.7",
    "binary": "/h/v/opencode"
  },
  {
    "name": "x",
    "label": "x",
    "kind": "",
    "default": false
  }
]
)");
  std::ostringstream empty;
  ASSERT_TRUE(PrintAgentsJSON(empty, {}));
  EXPECT_EQ(empty.str(), "[]\n");
}

TEST(AgentsListing, AFailedWriteIsAnError) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(PrintAgentsJSON(out, kRows));
  EXPECT_FALSE(PrintModelsJSON(out, "a", std::nullopt));
}

const std::vector<AgentModel> kModels = {
    {.id = "a/one", .label = "One", .value = "hidden", .provider = "a", .is_default = true},
    {.id = "b/two-long", .provider = "b", .is_small = true},
};

TEST(ModelsListing, TheTableHasATitleAndFiveColumnsWithoutTheValue) {
  std::ostringstream out;
  PrintModelsTable(out, "mine", kModels);
  EXPECT_EQ(out.str(),
            "Models for mine:\n"
            "ID          LABEL  PROVIDER  DEFAULT  SMALL\n"
            "a/one       One    a         \u2713        \n"
            "b/two-long         b                  \u2713\n");
  for (const auto& models : {std::optional<std::vector<AgentModel>>(),
                             std::optional<std::vector<AgentModel>>(std::vector<AgentModel>{})}) {
    std::ostringstream none;
    PrintModelsTable(none, "bare", models);
    EXPECT_EQ(none.str(), "Models for bare:\nNo models are listed for this agent.\n");
  }
}

TEST(ModelsListing, TheJSONPutsTheAgentFirstAndTellsNoListFromAnEmptyOne) {
  struct Case {
    std::optional<std::vector<AgentModel>> models;
    const char* want;
  } cases[] = {
      {std::nullopt, "{\n  \"agent\": \"a&b\",\n  \"models\": null\n}\n"},
      {std::vector<AgentModel>{}, "{\n  \"agent\": \"a&b\",\n  \"models\": []\n}\n"},
      {kModels, R"({
  "agent": "a&b",
  "models": [
    {
      "id": "a/one",
      "label": "One",
      "value": "hidden",
      "provider": "a",
      "default": true
    },
    {
      "id": "b/two-long",
      "provider": "b",
      "small": true
    }
  ]
}
)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::ostringstream out;
    ASSERT_TRUE(PrintModelsJSON(out, "a&b", c.models));
    std::string want = c.want;
    want.replace(want.find("a&b"), 3, "a\\u0026b");
    EXPECT_EQ(out.str(), want);
  }
}

class ListingsRunTest : public CatalogTest {};

TEST_F(ListingsRunTest, AgentsListsTheBuiltInCatalogue) {
  env_.Set(installers::kOpencodeExternalBinVar, "/nowhere/opencode");
  std::ostringstream table;
  ASSERT_TRUE(RunCodeAgents({}, table));
  EXPECT_EQ(table.str(),
            "NAME      KIND      LABEL     DEFAULT  VERSION        BINARY\n"
            "opencode  opencode  opencode  \u2713        not installed  (unavailable: "
            "VELDRIN_OPENCODE_EXTERNAL_BIN names /nowhere/opencode, which cannot be found)\n");
  std::ostringstream json;
  ASSERT_TRUE(RunCodeAgents({.json = true}, json));
  EXPECT_EQ(json.str(), R"([
  {
    "name": "opencode",
    "label": "opencode",
    "kind": "opencode",
    "default": true,
    "reason": "VELDRIN_OPENCODE_EXTERNAL_BIN names /nowhere/opencode, which cannot be found"
  }
]
)");
}

TEST_F(ListingsRunTest, ModelsListsTheNamedAgentAndAnUnknownOnePrintsNothing) {
  std::ostringstream table;
  ASSERT_TRUE(RunCodeModels({.agent = "opencode"}, table));
  EXPECT_TRUE(table.str().starts_with(
      "Models for opencode:\n"
      "ID                                    LABEL                          PROVIDER  DEFAULT  "
      "SMALL\n"
      "openai/gpt-5.5                        GPT-5.5                        openai    \u2713  "
      "      \n"))
      << table.str();
  const std::string text = table.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);

  std::ostringstream json;
  ASSERT_TRUE(RunCodeModels({.agent = "opencode", .json = true}, json));
  EXPECT_TRUE(json.str().starts_with("{\n  \"agent\": \"opencode\",\n  \"models\": [\n"))
      << json.str();

  for (bool as_json : {false, true}) {
    std::ostringstream out;
    auto status = RunCodeModels({.agent = "unknown", .json = as_json}, out);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), "unknown agent \"unknown\"");
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace
}  // namespace veldrin::agents
