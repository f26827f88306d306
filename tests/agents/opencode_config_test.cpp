#include "agents/opencode_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace veldrin::agents {
namespace {

constexpr const char* kGateway = "https://gw.example.test/";

OpencodeProviderSpec Provider(const char* id, const char* path, bool enabled = true,
                              const char* npm = "", std::vector<OpencodeModelSpec> models = {}) {
  return {id, path, "openai", enabled, npm, std::move(models)};
}

TEST(BuildOpencodeConfig, WritesTheFixedMembersAndEachEnabledProvider) {
  const std::vector<OpencodeProviderSpec> providers = {
      Provider("openai", "/v1", true, "@ai-sdk/openai",
               {{"gpt-5.5", "GPT-5.5"}, {"x", "A&B <i>"}, {"y", ""}}),
      Provider("bare", ""),
      Provider("off", "not-checked", false),
  };
  auto config = BuildOpencodeConfig(kGateway, "tok", providers, "openai/gpt-5.4-mini");
  ASSERT_TRUE(config) << config.error().Text();
  EXPECT_EQ(*config, R"({"$schema":"https://opencode.ai/config.json","autoupdate":false,)"
                     R"("disabled_providers":["opencode"],"provider":{)"
                     R"("bare":{"options":{"apiKey":"tok","baseURL":"https://gw.example.test"}},)"
                     R"("openai":{"models":{"gpt-5.5":{"name":"GPT-5.5"},)"
                     R"("x":{"name":"A\u0026B \u003ci\u003e"},"y":{}},"npm":"@ai-sdk/openai",)"
                     R"("options":{"apiKey":"tok","baseURL":"https://gw.example.test/v1"}}},)"
                     R"("share":"disabled","small_model":"openai/gpt-5.4-mini"})");

  auto auth = BuildOpencodeAuthEntry("tok", providers);
  ASSERT_TRUE(auth) << auth.error().Text();
  EXPECT_EQ(*auth, R"({"bare":{"key":"tok","type":"api"},"openai":{"key":"tok","type":"api"}})");
}

TEST(BuildOpencodeConfig, WithoutEnabledProvidersKeepsTheFixedMembers) {
  const std::vector<OpencodeProviderSpec> none = {Provider("off", "/v1", false)};
  auto config = BuildOpencodeConfig(kGateway, "tok", none, "");
  ASSERT_TRUE(config) << config.error().Text();
  EXPECT_EQ(*config, R"({"$schema":"https://opencode.ai/config.json","autoupdate":false,)"
                     R"("disabled_providers":["opencode"],"provider":{},"share":"disabled"})");
  auto auth = BuildOpencodeAuthEntry("tok", none);
  ASSERT_TRUE(auth);
  EXPECT_EQ(*auth, "{}");
}

TEST(BuildOpencodeConfig, GivesTheSameBytesWhateverTheOrderOfDistinctEntries) {
  std::vector<OpencodeProviderSpec> providers = {
      Provider("b", "/v1", true, "", {{"m2", "Two"}, {"m1", "One"}}),
      Provider("a", "/v2", true, "pkg", {{"z", ""}, {"k", "K"}}),
      Provider("c", ""),
  };
  const std::string config = BuildOpencodeConfig(kGateway, "tok", providers, "s").value();
  const std::string auth = BuildOpencodeAuthEntry("tok", providers).value();
  std::reverse(providers.begin(), providers.end());
  for (auto& p : providers) std::reverse(p.models.begin(), p.models.end());
  EXPECT_EQ(BuildOpencodeConfig(kGateway, "tok", providers, "s").value(), config);
  EXPECT_EQ(BuildOpencodeAuthEntry("tok", providers).value(), auth);
}

TEST(BuildOpencodeConfig, ALaterProviderOrModelReplacesTheEarlier) {
  const std::vector<OpencodeProviderSpec> providers = {
      Provider("p", "/old", true, "old-pkg", {{"m", "Old"}}),
      Provider("p", "/new", true, "", {{"m", "First"}, {"m", "Second"}}),
  };
  const auto config =
      nlohmann::json::parse(BuildOpencodeConfig(kGateway, "t", providers, "").value());
  EXPECT_EQ(config["provider"].dump(),
            R"({"p":{"models":{"m":{"name":"Second"}},"options":{"apiKey":"t",)"
            R"("baseURL":"https://gw.example.test/new"}}})");
  EXPECT_EQ(BuildOpencodeAuthEntry("t", providers).value(), R"({"p":{"key":"t","type":"api"}})");
}

TEST(BuildOpencodeConfig, AnEmptyTokenFailsBothBuildersBeforeAnyProvider) {
  const std::vector<OpencodeProviderSpec> bad = {Provider("p", "no-slash")};
  auto config = BuildOpencodeConfig("not a url", "", bad, "");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().Text(), "the gateway token is empty");
  auto auth = BuildOpencodeAuthEntry("", bad);
  ASSERT_FALSE(auth);
  EXPECT_EQ(auth.error().Text(), "the gateway token is empty");
}

// A gateway URL and one provider's path, with the provider's base URL or the error wanted.
struct GatewayCase {
  const char* gateway;
  const char* path;
  const char* want;
};

TEST(BuildOpencodeConfig, ResolvesEachPathAgainstTheGatewayURL) {
  const GatewayCase cases[] = {
      {"https://gw.example.test/base///", "/v1", "https://gw.example.test/v1"},
      {"https://gw.example.test/base///", "", "https://gw.example.test/base"},
      {"https://gw.example.test", "", "https://gw.example.test"},
      {"https://gw.example.test/api?x=1#frag", "", "https://gw.example.test/api?x=1#frag"},
      {"https://gw.example.test/api?x=1#frag", "/v1", "https://gw.example.test/v1"},
      {"https://gw.example.test/a/../b/./c", "", "https://gw.example.test/b/c"},
      {"https://gw.example.test", "/a/./b", "https://gw.example.test/a/b"},
      {"https://gw.example.test", "/a/.", "https://gw.example.test/a/"},
      {"https://gw.example.test", "/v1?k=v#f", "https://gw.example.test/v1?k=v#f"},
      {"HTTP://u@127.0.0.1:8080/x", "/v1", "http://u@127.0.0.1:8080/v1"},
  };
  for (const GatewayCase& c : cases) {
    SCOPED_TRACE(std::string(c.gateway) + " + " + c.path);
    auto config = BuildOpencodeConfig(c.gateway, "t", {Provider("p", c.path)}, "");
    ASSERT_TRUE(config) << config.error().Text();
    EXPECT_EQ(nlohmann::json::parse(*config)["provider"]["p"]["options"]["baseURL"], c.want);
  }
}

TEST(BuildOpencodeConfig, RefusesAGatewayWithoutSchemeAndHostOrABadProviderPath) {
  const GatewayCase cases[] = {
      {"gw.example.test", "/v1", R"(gateway base URL "gw.example.test" has no scheme or host)"},
      {"gw.example.test:8080/", "/v1",
       R"(gateway base URL "gw.example.test:8080/" has no scheme or host)"},
      {"https:///path", "/v1", R"(gateway base URL "https:///path" has no scheme or host)"},
      {"https://gw.example.test:port//", "/v1",
       R"(gateway base URL "https://gw.example.test:port//": parse "https://gw.example.test:port": )"
       R"(invalid port ":port" after host)"},
      {kGateway, "/a/../b",
       R"(provider "p": base URL path "/a/../b" must not contain a ".." segment)"},
      {kGateway, "v1", R"(provider "p": base URL path "v1" must begin with "/")"},
  };
  for (const GatewayCase& c : cases) {
    SCOPED_TRACE(std::string(c.gateway) + " + " + c.path);
    auto config = BuildOpencodeConfig(c.gateway, "t", {Provider("p", c.path)}, "");
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().Text(), c.want);
  }
}

struct PathCase {
  std::string path;
  const char* want_error;  // nullptr: accepted
};

TEST(ValidateBaseURLPath, AcceptsOnlyAPlainAbsolutePath) {
  const PathCase cases[] = {
      {"", nullptr},
      {"/v1", nullptr},
      {"/a/./b", nullptr},
      {"/vendors/google/v1beta", nullptr},
      {"/a%20b", nullptr},
      {"/a/../b", R"(base URL path "/a/../b" must not contain a ".." segment)"},
      {"/..", R"(base URL path "/.." must not contain a ".." segment)"},
      {"v1", R"(base URL path "v1" must begin with "/")"},
      {"//x", R"(base URL path "//x" must not begin with "//")"},
      {"/a//b", R"(base URL path "/a//b" must not contain "//")"},
      {"/x://y", R"(base URL path "/x://y" must not contain "://")"},
      {"/a%zz", R"(base URL path "/a%zz": parse "/a%zz": invalid URL escape "%zz")"},
      {"/a%4", R"(base URL path "/a%4": parse "/a%4": invalid URL escape "%4")"},
      {std::string("/a\x01"),
       "base URL path \"/a\x01\": parse \"/a\x01\": invalid control character in URL"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    const auto st = ValidateBaseURLPath(c.path);
    if (c.want_error == nullptr) {
      EXPECT_TRUE(st) << st.error().Text();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.want_error);
    }
  }
}

}  // namespace
}  // namespace veldrin::agents
