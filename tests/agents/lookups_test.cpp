#include "agents/lookups.h"

#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "catalog_printers.h"
#include "installers/claude.h"
#include "installers/opencode.h"

namespace veldrin::agents {
namespace {

// Three agents of three kinds; the default names none of them.
constexpr const char* kMixedCatalog = R"yaml(
version: 3
defaultAgent: nobody
agents:
  claude:
    kind: claude
    runtime: {package: "@maker/claude-code", registry: "https://registry.example.test/"}
    auth: {baseUrlEnv: MY_BASE, apiKeyEnv: MY_KEY}
    allowedEnv: [ANTHROPIC_DEFAULT_OPUS_MODEL, ANTHROPIC_BASE_URL, ANTHROPIC_API_KEY, FOO]
    env:
      ANTHROPIC_DEFAULT_OPUS_MODEL: opus-on-gateway
      MAX_THINKING_TOKENS: "1024"
      ANTHROPIC_BASE_URL: https://elsewhere.example.test
      ANTHROPIC_API_KEY: sk-other
      FOO: bar
    models:
      - {id: sonnet, label: Sonnet, value: claude-sonnet-4}
      - {id: haiku, label: Haiku}
  opencode:
    kind: opencode
    runtime: {package: opencode-ai, pinnedVersion: "  2.0.1 \t"}
    auth: {tokenProvider: someone-else, baseUrlEnv: OC_BASE, apiKeyEnv: OC_KEY}
    env: {OPENAI_API_KEY: sk-x, PATH: /evil, NODE_OPTIONS: --require=x, KEEP: "1"}
    providers:
      - {id: alpha, baseUrlPath: /a, protocol: openai, enabled: true, npm: pkg-a}
      - {id: beta, baseUrlPath: /b, protocol: openai, enabled: false}
    models:
      - {id: alpha/one, label: One}
      - {id: two, provider: alpha}
      - {id: beta/three/x, label: Three}
      - {id: gamma/four, label: Four}
      - {id: /bad, label: Bad}
  custom:
    kind: other
    auth: {baseUrlEnv: C_BASE}
    env: {ANYTHING: goes}
)yaml";

class LookupsTest : public CatalogTest {};

TEST_F(LookupsTest, TheBuiltInCatalogueOffersTheNpmAgentPinnedAndNoVendorPackage) {
  EXPECT_EQ(AgentNames(), std::vector<std::string>{"opencode"});
  EXPECT_EQ(DefaultAgentName(), "opencode");
  EXPECT_EQ(ClaudePackageFromCatalog(), "");
  EXPECT_EQ(ClaudeRegistryFromCatalog(), "");
  EXPECT_EQ(OpencodePinnedFromCatalog(), "1.17.7");
}

TEST_F(LookupsTest, NamesAreSortedAndADefaultNamingNoAgentIsEmpty) {
  UseCatalog(kMixedCatalog);
  EXPECT_EQ(AgentNames(), (std::vector<std::string>{"claude", "custom", "opencode"}));
  EXPECT_EQ(DefaultAgentName(), "");
  EXPECT_FALSE(ResolveAgent("nobody").has_value());
  EXPECT_FALSE(ResolveAgent("Claude").has_value());
}

TEST_F(LookupsTest, AnUnknownNameFallsBackToTheDefaultAgentElseToAnEmptyVendorCacheAgent) {
  UseCatalog(kMixedCatalog);
  const AgentSpec empty = LookupAgentSpec("nobody");
  EXPECT_EQ(empty.kind, "");
  EXPECT_EQ(empty.auth.base_url_env, kClaudeBaseURLEnv);
  EXPECT_EQ(empty.auth.api_key_env, kClaudeAPIKeyEnv);
  EXPECT_TRUE(empty.env.empty());

  std::string yaml = kMixedCatalog;
  yaml.replace(yaml.find("defaultAgent: nobody"), 20, "defaultAgent: custom");
  UseCatalog(yaml);
  EXPECT_EQ(DefaultAgentName(), "custom");
  EXPECT_EQ(LookupAgentSpec("unknown"), *ResolveAgent("custom"));
  EXPECT_EQ(LookupAgentSpec("unknown").auth.base_url_env, "C_BASE");
}

TEST_F(LookupsTest, CompletionByKind) {
  UseCatalog(kMixedCatalog);
  // The vendor-cache agent: the program's gateway names, and only what the allow-list admits.
  const AgentSpec claude = *ResolveAgent("claude");
  EXPECT_EQ(claude.auth.base_url_env, "ANTHROPIC_BASE_URL");
  EXPECT_EQ(claude.auth.api_key_env, "ANTHROPIC_AUTH_TOKEN");
  EXPECT_EQ(
      claude.env,
      (std::map<std::string, std::string>{{"ANTHROPIC_DEFAULT_OPUS_MODEL", "opus-on-gateway"}}));
  EXPECT_EQ(claude.runtime.package, "@maker/claude-code");

  // The npm agent: reserved names out, no gateway variables, the program's token provider.
  const AgentSpec opencode = *ResolveAgent("opencode");
  EXPECT_EQ(opencode.env, (std::map<std::string, std::string>{{"KEEP", "1"}}));
  EXPECT_EQ(opencode.auth.base_url_env, "");
  EXPECT_EQ(opencode.auth.api_key_env, "");
  EXPECT_EQ(opencode.auth.token_provider, "veldrin-cli-token");
  EXPECT_EQ(opencode.models.size(), 5u);

  // Any other kind as stored.
  AgentCatalogue stored = LoadCatalog();
  EXPECT_EQ(*ResolveAgent("custom"), stored.agents.at("custom"));
}

TEST_F(LookupsTest, TheActiveSitesRoutesAndModelsReplaceTheNpmAgentsLists) {
  UseCatalog(kMixedCatalog);
  client::CurrentSite() = client::SiteTable().at("cn");
  const AgentSpec opencode = *ResolveAgent("opencode");
  ASSERT_EQ(opencode.providers.size(), 4u);
  EXPECT_EQ(opencode.providers[0],
            (AgentProvider{"corvane", "/v1", "openai", true, "@ai-sdk/openai-compatible"}));
  ASSERT_EQ(opencode.models.size(), 7u);
  EXPECT_EQ(opencode.models[0],
            (AgentModel{"corvane-pro", "Corvane Pro", "", "corvane", true, false}));
  EXPECT_EQ(opencode.small_model, "corvane-lite");
  // The vendor-cache agent keeps its own lists.
  EXPECT_EQ(ResolveAgent("claude")->models.size(), 2u);

  // A site with models but none small leaves no small model; one with routes only keeps the
  // catalogue's models.
  client::CurrentSite().models = {{"m1", "M1", "corvane", false, false}};
  EXPECT_EQ(ResolveAgent("opencode")->small_model, "");
  client::CurrentSite().models.clear();
  const AgentSpec routes_only = *ResolveAgent("opencode");
  EXPECT_EQ(routes_only.providers.size(), 4u);
  EXPECT_EQ(routes_only.models.size(), 5u);
}

TEST_F(LookupsTest, ResolveModel) {
  UseCatalog(kMixedCatalog);
  const AgentSpec claude = *ResolveAgent("claude");
  struct Case {
    const char* requested;
    ResolvedModel want;
  } cases[] = {
      {"raw:my-model", {"my-model", "my-model (raw)", true}},
      {"raw:", {"", " (raw)", true}},
      {"raw:sonnet", {"sonnet", "sonnet (raw)", true}},
      {"sonnet", {"claude-sonnet-4", "Sonnet", true}},
      {"haiku", {"haiku", "Haiku", true}},
      {"Sonnet", {"", "", false}},
      {"", {"", "", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    const ResolvedModel got = ResolveModel(claude, c.requested);
    EXPECT_EQ(got.value, c.want.value);
    EXPECT_EQ(got.label, c.want.label);
    EXPECT_EQ(got.found, c.want.found);
  }
}

TEST(SplitModelID, SplitsAtTheFirstInnerSlashElseFallsBackToTheProvider) {
  struct Case {
    const char* id;
    const char* provider;
    const char* want_provider;
    const char* want_model;
  } cases[] = {
      {"openai/gpt-5.5", "other", "openai", "gpt-5.5"},
      {"openai/gpt-5.5", "", "openai", "gpt-5.5"},
      {"a/b/c", "", "a", "b/c"},
      {"gpt-5", "openai", "openai", "gpt-5"},
      {"gpt-5", "", "", ""},
      {"/gpt", "", "", ""},
      {"/gpt", "p", "p", "/gpt"},
      {"a/", "p", "p", "a/"},
      {"", "p", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.provider);
    const ModelID got = SplitModelID(c.id, c.provider);
    EXPECT_EQ(got.provider, c.want_provider);
    EXPECT_EQ(got.model, c.want_model);
  }
}

TEST_F(LookupsTest, TheBuiltInProvidersGroupTheirModelsWithoutTheProviderPart) {
  const std::vector<OpencodeProviderSpec> providers = OpencodeProviderModels("opencode");
  const std::vector<std::pair<std::string, size_t>> want = {
      {"openai", 4}, {"google", 4}, {"corvane", 2}, {"moonshot", 1}, {"zhipu", 1}};
  ASSERT_EQ(providers.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].first);
    EXPECT_EQ(providers[i].id, want[i].first);
    EXPECT_EQ(providers[i].models.size(), want[i].second);
    EXPECT_TRUE(providers[i].enabled);
  }
  EXPECT_EQ(providers[0].models[0].id, "gpt-5.5");
  EXPECT_EQ(providers[0].models[0].label, "GPT-5.5");
  EXPECT_EQ(providers[1].base_url_path, "/vendors/google/v1beta");
  EXPECT_EQ(providers[1].npm, "@ai-sdk/google");
}

TEST_F(LookupsTest, ProviderModelsKeepDisabledRoutesAndDropModelsWithoutARoute) {
  UseCatalog(kMixedCatalog);
  const std::vector<OpencodeProviderSpec> providers = OpencodeProviderModels("opencode");
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_EQ(providers[0].id, "alpha");
  ASSERT_EQ(providers[0].models.size(), 2u);
  EXPECT_EQ(providers[0].models[0].id, "one");
  EXPECT_EQ(providers[0].models[0].label, "One");
  // Without a label the model's name stands for it.
  EXPECT_EQ(providers[0].models[1].id, "two");
  EXPECT_EQ(providers[0].models[1].label, "two");
  EXPECT_EQ(providers[1].id, "beta");
  EXPECT_FALSE(providers[1].enabled);
  ASSERT_EQ(providers[1].models.size(), 1u);
  EXPECT_EQ(providers[1].models[0].id, "three/x");

  EXPECT_TRUE(OpencodeProviderModels("claude").empty());
  EXPECT_TRUE(OpencodeProviderModels("nobody").empty());
}

TEST_F(LookupsTest, TheHooksGiveTheInstallersTheCataloguesValuesOnEveryCall) {
  InstallCatalogHooks();
  EXPECT_EQ(installers::ClaudePackage(), "");
  EXPECT_EQ(installers::OpencodePinnedVersion(), "1.17.7");

  UseCatalog(kMixedCatalog);
  EXPECT_EQ(installers::ClaudePackage(), "@maker/claude-code");
  EXPECT_EQ(ClaudeRegistryFromCatalog(), "https://registry.example.test/");
  EXPECT_EQ(installers::OpencodePinnedVersion(), "2.0.1");
}

}  // namespace
}  // namespace veldrin::agents
