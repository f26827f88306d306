#include "agents/catalog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "agents/catalog_load.h"
#include "catalog_printers.h"

namespace veldrin::agents {
namespace {

AgentProvider Provider(const char* id, const char* path, const char* protocol, const char* npm) {
  return {id, path, protocol, true, npm};
}

AgentModel Model(const char* id, const char* label, const char* provider, bool is_default = false,
                 bool is_small = false) {
  return {id, label, "", provider, is_default, is_small};
}

// The built-in catalogue as the product describes it, value by value.
AgentCatalogue ExpectedBuiltin() {
  AgentSpec a;
  a.kind = "opencode";
  a.label = "opencode";
  a.runtime = {
      "opencode-ai", "1.17.7", "opencode", VELDRIN_BUILD_NPM_REGISTRY, {"sameMajorAtLeastPinned"}};
  a.auth = {"veldrin-cli-token", "", ""};
  a.model_flag = "--model";
  a.small_model = "openai/gpt-5.4-mini";
  a.effort = {"flag", "", "--variant", "medium", {"low", "medium", "high"}};
  a.providers = {
      Provider("openai", "/v1", "openai", "@ai-sdk/openai"),
      Provider("google", "/vendors/google/v1beta", "google", "@ai-sdk/google"),
      Provider("corvane", "/v1", "openai", "@ai-sdk/openai-compatible"),
      Provider("moonshot", "/v1", "openai", "@ai-sdk/openai-compatible"),
      Provider("zhipu", "/v1", "openai", "@ai-sdk/openai-compatible"),
  };
  a.models = {
      Model("openai/gpt-5.5", "GPT-5.5", "openai", /*is_default=*/true),
      Model("openai/gpt-5.4-mini", "GPT-5.4 Mini", "openai", false, /*is_small=*/true),
      Model("openai/gpt-5.4-nano", "GPT-5.4 Nano", "openai"),
      Model("openai/gpt-5.3-codex", "GPT-5.3 Codex", "openai"),
      Model("google/gemini-3.1-pro-preview", "Gemini 3.1 Pro Preview", "google"),
      Model("google/gemini-3.1-flash-lite-preview", "Gemini 3.1 Flash Lite Preview", "google"),
      Model("google/gemini-3-pro-preview", "Gemini 3 Pro Preview", "google"),
      Model("google/gemini-3-flash-preview", "Gemini 3 Flash Preview", "google"),
      Model("corvane/pelno3.6-max-preview", "Pelno 3.6 Max Preview", "corvane"),
      Model("corvane/pelno3.6-plus", "Pelno 3.6 Plus", "corvane"),
      Model("moonshot/kimi-k2.6", "Kimi K2.6", "moonshot"),
      Model("zhipu/glm-5.1", "GLM 5.1", "zhipu"),
  };
  a.has_models = true;
  AgentCatalogue c;
  c.version = 3;
  c.default_agent = "opencode";
  c.agents["opencode"] = a;
  return c;
}

TEST(BuiltinCatalog, DecodesToTheProductsAgentProvidersAndModels) {
  const auto decoded = DecodeCatalog(BuiltinCatalogDocument());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, ExpectedBuiltin());
}

TEST(BuiltinCatalog, NamesTheBuildsRegistryAndNoOther) {
  const std::string document = BuiltinCatalogDocument();
  EXPECT_NE(document.find(std::string("registry: \"") + VELDRIN_BUILD_NPM_REGISTRY + "\""),
            std::string::npos);
  EXPECT_EQ(document.find('@' + std::string("NPM_REGISTRY@")), std::string::npos);
}

TEST(FallbackCatalog, HoldsBothAgentsUnnormalised) {
  const AgentCatalogue c = FallbackCatalog();
  EXPECT_EQ(c.version, 3);
  EXPECT_EQ(c.default_agent, "claude");
  ASSERT_EQ(c.agents.size(), 2u);
  const AgentSpec& claude = c.agents.at("claude");
  EXPECT_EQ(claude.kind, "claude");
  EXPECT_FALSE(claude.label.empty());
  // The installer hooks then give the vendor-cache installer empty values.
  EXPECT_EQ(claude.runtime.package, "");
  EXPECT_EQ(claude.runtime.registry, "");
  EXPECT_EQ(claude.model_flag, "");
  EXPECT_EQ(claude.effort, AgentEffort{});
  const AgentSpec& opencode = c.agents.at("opencode");
  EXPECT_EQ(opencode.kind, "opencode");
  EXPECT_FALSE(opencode.label.empty());
  EXPECT_EQ(opencode.providers, DefaultProviders());
  EXPECT_TRUE(opencode.models.empty());
  EXPECT_EQ(opencode.model_flag, "");
}

// The first route's id and protocol, the third's path and the package names are the client's
// own choice; the rest is fixed.
TEST(DefaultProviders, AreFiveEnabledRoutesInTheirOrder) {
  struct Want {
    const char* id;  // nullptr: any
    const char* path;
    const char* protocol;
    bool has_npm;
  };
  const Want want[] = {
      {nullptr, "/v1", nullptr, false},     {"openai", "/v1", "openai", false},
      {"google", nullptr, "google", false}, {"xai", "/v1", "openai", true},
      {"corvane", "/v1", "openai", true},
  };
  const std::vector<AgentProvider> got = DefaultProviders();
  ASSERT_EQ(got.size(), 5u);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const AgentProvider& p = got[i];
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.id, want[i].id ? want[i].id : p.id);
    EXPECT_EQ(p.base_url_path, want[i].path ? want[i].path : p.base_url_path);
    EXPECT_EQ(p.protocol, want[i].protocol ? want[i].protocol : p.protocol);
    EXPECT_EQ(!p.npm.empty(), want[i].has_npm);
  }
}

// The warning is once per process, so the threads race in a fresh process of their own.
TEST(FallbackCatalogDeathTest, WarnsOnceAcrossThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<std::thread> threads;
        threads.reserve(8);
        for (int i = 0; i < 8; ++i) threads.emplace_back([] { FallbackCatalog(); });
        for (auto& t : threads) t.join();
        FallbackCatalog();
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^warning: no agent catalogue could be loaded; using the fallback catalogue \\(claude, "
      "opencode\\)\n$");
}

struct NormalizeCase {
  const char* name;
  const char* kind;
  AgentEffort effort;
  AgentEffort want;
};

TEST(NormalizeAgent, FillsEffortByKind) {
  const std::vector<std::string> levels = {"low", "medium", "high"};
  const NormalizeCase cases[] = {
      {"vendor-cache kind",
       "claude",
       {},
       {"env", "CLAUDE_CODE_EFFORT_LEVEL", "", "medium", levels}},
      {"npm agent kind", "opencode", {}, {"flag", "", "--variant", "medium", levels}},
      {"empty kind gets no effort", "", {}, {}},
      {"another kind gets no effort", "aider", {}, {}},
      {"own variable kept",
       "claude",
       {"", "EFFORT", "", "", {}},
       {"env", "EFFORT", "", "medium", levels}},
      {"own flag kept",
       "opencode",
       {"", "", "--effort", "", {}},
       {"flag", "", "--effort", "medium", levels}},
      {"a set mode takes no variable",
       "claude",
       {"env", "", "", "", {}},
       {"env", "", "", "medium", levels}},
      {"levels outside low-medium-high still default to medium",
       "opencode",
       {"", "", "", "", {"fast", "slow"}},
       {"flag", "", "--variant", "medium", {"fast", "slow"}}},
      {"a default outside the levels is kept",
       "opencode",
       {"", "", "", "max", {}},
       {"flag", "", "--variant", "max", levels}},
      {"allowed levels without a mode get a default",
       "",
       {"", "", "", "", {"x"}},
       {"", "", "", "medium", {"x"}}},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    AgentSpec agent;
    agent.kind = c.kind;
    agent.effort = c.effort;
    NormalizeAgent("a", agent);
    EXPECT_EQ(agent.effort, c.want);
  }
}

TEST(NormalizeAgent, FillsModelFlagAndLabelOnlyWhenEmpty) {
  AgentSpec empty;
  NormalizeAgent("claude", empty);
  EXPECT_EQ(empty.model_flag, "--model");
  EXPECT_EQ(empty.label, "claude");
  AgentSpec set;
  set.model_flag = "-m";
  set.label = "Mine";
  NormalizeAgent("claude", set);
  EXPECT_EQ(set.model_flag, "-m");
  EXPECT_EQ(set.label, "Mine");
}

TEST(EncodeAgentModel, WritesIdAlwaysAndOtherKeysOnlyWhenSet) {
  EXPECT_EQ(EncodeAgentModel(AgentModel{}).dump(), R"({"id":""})");
  EXPECT_EQ(EncodeAgentModel({"p/m", "", "", "", false, true}).dump(),
            R"({"id":"p/m","small":true})");
  EXPECT_EQ(EncodeAgentModel({"p/m", "M", "raw", "p", true, true}).dump(),
            R"({"id":"p/m","label":"M","value":"raw","provider":"p","default":true,"small":true})");
}

}  // namespace
}  // namespace veldrin::agents
