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

}  // namespace
}  // namespace veldrin::provision
