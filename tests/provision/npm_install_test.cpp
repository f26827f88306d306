#include "provision/npm_install.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldrin::provision {
namespace {

TEST(PackageSpec, DropsOneLeadingAtAndAnEmptyVersion) {
  const struct {
    const char* version;
    const char* spec;
  } cases[] = {{"@latest", "pkg@latest"},
               {"1.17.7", "pkg@1.17.7"},
               {"", "pkg"},
               {"@", "pkg"},
               {"@@x", "pkg@@x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(PackageSpec("pkg", c.version), c.spec);
  }
}

TEST(NpmChildEnv, DropsTheInstallRedirectsInAnyCaseAndKeepsTheRest) {
  const std::vector<std::string> in = {
      "PATH=/usr/bin",
      "npm_config_prefix=/elsewhere",
      "NPM_CONFIG_GLOBAL=true",
      "Npm_Config_Location=global",
      "npm_config_dry_run=true",
      "NPM_CONFIG_REGISTRY=http://x",
      "NPM_CONFIG_PREFIX",
      "NPM_CONFIG_PREFIXES=1",
      "HOME=/home/u",
  };
  EXPECT_EQ(NpmChildEnv(in),
            (std::vector<std::string>{"PATH=/usr/bin", "NPM_CONFIG_REGISTRY=http://x",
                                      "NPM_CONFIG_PREFIXES=1", "HOME=/home/u"}));
}

TEST(NpmInstallChecks, PackageNamesFollowNpmsRules) {
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"opencode-ai", true},
      {"@scope/pkg.name_2~x", true},
      {"a", true},
      {std::string(214, 'a'), true},
      {std::string(215, 'a'), false},
      {"", false},
      {"Upper", false},
      {".hidden", false},
      {"_under", false},
      {"@scope", false},
      {"@/pkg", false},
      {"@scope/", false},
      {"@scope/_x", false},
      {"a b", false},
      {"../x", false},
      {"pkg@1.0.0", false},
      {"--registry=x", false},
      {"a/b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValidNpmPackageName(c.name), c.valid);
  }
}

TEST(NpmInstallChecks, RegistriesAreHttpsOrLoopbackHttp) {
  const struct {
    const char* registry;
    bool ok;
  } cases[] = {
      {"https://registry.example.test/", true},
      {"https://registry.example.test:8443/npm", true},
      {"http://127.0.0.1:4873/", true},
      {"http://localhost:4873", true},
      {"http://[::1]:4873/", true},
      {"http://registry.example.test/", false},
      {"http://127.0.0.2/", false},
      {"ftp://registry.example.test/", false},
      {"registry.example.test", false},
      {"", false},
      {"https://", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.registry);
    EXPECT_EQ(static_cast<bool>(CheckNpmRegistry(c.registry)), c.ok);
  }
  auto refused = CheckNpmRegistry("http://user:secret@registry.example.test/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "the npm registry \"http://***@registry.example.test/\" is not an https URL (or http "
            "on a loopback host)");
}

TEST(NpmInstallChecks, VersionsAreLatestOrStrictSemVer) {
  const struct {
    const char* version;
    bool ok;
  } cases[] = {
      {"", true},           {"@", true},           {"latest", true},         {"@latest", true},
      {"1.17.7", true},     {"@1.17.7", true},     {"1.0.0-beta.1+b", true}, {"v1.0.0", false},
      {" 1.0.0", false},    {"1.0", false},        {"^1.0.0", false},        {"next", false},
      {"file:../x", false}, {"1.0.0 || 2", false}, {"@@1.0.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(static_cast<bool>(CheckNpmVersion(c.version)), c.ok);
  }
}

TEST(NpmInstallChecks, ARefusedValueFailsBeforeAnythingIsTouchedAndIsNamed) {
  NpmInstallSpec spec;
  spec.label = "Fixture";
  spec.target_dir = "/nonexistent/veldrin-test/vendor/fixture";
  spec.staging_prefix = "fixture-staging-";
  spec.package = "pkg";
  spec.registry = "https://registry.example.test/";
  spec.version = "1.0.0";
  const struct {
    const char* what;
    void (*change)(NpmInstallSpec&);
    const char* message;
  } cases[] = {
      {"name", [](NpmInstallSpec& s) { s.package = "Bad Name"; },
       "install Fixture: \"Bad Name\" is not a valid npm package name"},
      {"registry", [](NpmInstallSpec& s) { s.registry = "http://registry.example.test/"; },
       "install Fixture: the npm registry \"http://registry.example.test/\" is not an https URL "
       "(or http on a loopback host)"},
      {"version", [](NpmInstallSpec& s) { s.version = "file:../x"; },
       "install Fixture: the version \"file:../x\" is not \"latest\" or a semantic version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NpmInstallSpec changed = spec;
    c.change(changed);
    auto status = NpmInstall(util::Context(), changed);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().Is(util::ErrorKind::kInvalidArgument));
    EXPECT_EQ(status.error().Text(), c.message);
  }
}

}  // namespace
}  // namespace veldrin::provision
