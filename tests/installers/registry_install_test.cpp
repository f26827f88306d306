// The installers against real programs: the machine's npm and a local verdaccio on loopback with
// fixture packages of the two agents and the studio component.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <sstream>

#include "installer_fixture.h"
#include "installers/claude.h"
#include "installers/opencode.h"
#include "installers/studio.h"
#include "installers/upgrade_worker.h"
#include "platform/env.h"
#include "platform/host_names.h"
#include "provision/consent.h"
#include "provision/files.h"
#include "support/npm_registry.h"
#include "support/temp_dir.h"

namespace veldrin::installers {
namespace {

using testing::LocalNpmRegistry;

// The search path the tests started with, before any fixture narrowed it.
const std::string kMachinePath = platform::GetEnv("PATH");

std::string Manifest(const std::string& name, const std::string& version,
                     const std::string& extra = "") {
  return "{\"name\":\"" + name + "\",\"version\":\"" + version + "\"" + extra + "}\n";
}

std::string ClaudeHelper(const std::string& version) {
  return "#!/bin/sh\necho 'claude " + version + "'\n";
}

// The fixtures, published once: every package in the versions the tests use, the newest last so
// that it carries the "latest" tag.
LocalNpmRegistry* Fixtures(std::string* problem) {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    LocalNpmRegistry* registry = LocalNpmRegistry::Shared(&failure);
    if (registry == nullptr) return;
    const std::string claude_platform = "@claude-native/claude-" + platform::PlatformWord();
    const std::string opencode_platform = "opencode-" + platform::PlatformWord();
    std::vector<std::map<std::string, std::string>> packages;
    for (const std::string v : {"1.0.0", "1.1.0"}) {
      packages.push_back(
          {{"package.json", Manifest(claude_platform, v)}, {"claude", ClaudeHelper(v)}});
      packages.push_back({{"package.json", Manifest("claude", v,
                                                    ",\"optionalDependencies\":{\"" +
                                                        claude_platform + "\":\"" + v + "\"}")},
                          {"index.js", "\n"}});
    }
    for (const std::string v : {"1.17.6", "1.17.7"}) {
      for (const std::string suffix : {"", "-baseline"}) {
        packages.push_back({{"package.json", Manifest(opencode_platform + suffix, v)},
                            {"bin/opencode", "#!/bin/sh\necho 'opencode " + v + suffix + "'\n"}});
      }
      packages.push_back(
          {{"package.json",
            Manifest("opencode-ai", v,
                     ",\"optionalDependencies\":{\"" + opencode_platform + "\":\"" + v + "\",\"" +
                         opencode_platform + "-baseline\":\"" + v + "\"}")},
           {"index.js", "\n"}});
    }
    for (const std::string v : {"1.2.3", "1.3.0"}) {
      packages.push_back({{"package.json", Manifest("openveld-studio", v,
                                                    ",\"bin\":{\"openveld-studio\":\"cli.js\"}")},
                          {"cli.js", "#!/usr/bin/env node\nconsole.log('studio " + v + "');\n"}});
    }
    for (const auto& files : packages) {
      failure = registry->Publish(files);
      if (!failure.empty()) return;
    }
  });
  *problem = failure;
  return failure.empty() ? LocalNpmRegistry::Shared(problem) : nullptr;
}

class RegistryInstallTest : public InstallerTest {
 protected:
  void SetUp() override {
    // The machine's npm and verdaccio, found on the real PATH (npm's global folder is not always
    // /usr/bin).
    env_.Set("PATH", PathDir() + ":" + kMachinePath);
    registry_ = Fixtures(&problem_);
    env_.Set("npm_config_cache", home_.Join("npm-cache"))
        .Set("npm_config_userconfig", home_.WriteFile("npmrc", ""))
        .Set("npm_config_update_notifier", "false");
    if (registry_ == nullptr) return;
    const std::string url = registry_->Url().substr(0, registry_->Url().size() - 1);
    env_.Set("VELDRIN_NPM_REGISTRY", url);
    SetClaudePackageHook([] { return std::string("claude"); });
    SetClaudeRegistryHook([url] { return url; });
  }
  void TearDown() override {
    SetClaudePackageHook(nullptr);
    SetClaudeRegistryHook(nullptr);
    SetOpencodePinnedVersionHook(nullptr);
  }

  LocalNpmRegistry* registry_ = nullptr;
  std::string problem_;
};

TEST_F(RegistryInstallTest, ClaudeInstallsAVersionChecksItsDigestAndTheWorkerUpgradesIt) {
  VELDRIN_REQUIRE_REGISTRY(registry_, problem_);
  ASSERT_TRUE(ClaudeInstallToVendorCache(util::Context(), "1.0.0"));
  EXPECT_EQ(ClaudeInstalledVersion(), "1.0.0");
  auto resolved = ResolveClaudeExecutable();
  ASSERT_TRUE(resolved) << resolved.error().Text();
  EXPECT_EQ(resolved->source, "vendor");
  EXPECT_EQ(testing::ReadFile(resolved->path), ClaudeHelper("1.0.0"));

  testing::TempDir dir;
  auto digest = provision::FileSHA256(dir.WriteFile("helper", ClaudeHelper("1.0.0")));
  ASSERT_TRUE(digest);
  const std::string manifest =
      R"({"corClaudeCode":{"versions":{"1.0.0":{"bin_sha256":")" + *digest + "\"}}}}";
  EXPECT_TRUE(VerifyClaudeBinary(manifest, "manifest.json"));

  std::ostringstream out;
  auto updated = EnsureAgentUpdated(util::Context(), false, out);
  ASSERT_TRUE(updated) << updated.error().Text();
  EXPECT_EQ(ClaudeInstalledVersion(), "1.1.0");
  EXPECT_NE(out.str().find("Claude Code is now at version 1.1.0."), std::string::npos) << out.str();
  // 1.1.0 is not listed: it starts, unverified.
  EXPECT_TRUE(VerifyClaudeBinary(manifest, "manifest.json"));
  EXPECT_EQ(testing::Entries(Base() + "/vendor"), std::vector<std::string>{"claude"});
}

TEST_F(RegistryInstallTest, OpencodeInstallsThePinAndUpgradesAnotherVersionUnasked) {
  VELDRIN_REQUIRE_REGISTRY(registry_, problem_);
  testing::ScopedEnv env;
  env.Set(kOpencodeSkipExternalVar, "1").Set(provision::kAssumeYesVar, "1");
  SetOpencodePinnedVersionHook([] { return std::string("1.17.6"); });
  auto first = OpencodeEnsureInstalled(util::Context());
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(OpencodeInstalledVersion(), "1.17.6");

  env.Unset(provision::kAssumeYesVar);
  SetOpencodePinnedVersionHook(nullptr);
  auto second = OpencodeEnsureInstalled(util::Context());
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ(OpencodeInstalledVersion(), "1.17.7");
  EXPECT_EQ(*second, Base() + "/vendor/opencode/node_modules/" + OpencodePlatformPackages()[0] +
                         "/bin/opencode");
  EXPECT_EQ(testing::Entries(Base() + "/vendor"), std::vector<std::string>{"opencode"});
}

TEST_F(RegistryInstallTest, StudioInstallsTheLatestWithItsEntry) {
  VELDRIN_REQUIRE_REGISTRY(registry_, problem_);
  testing::ScopedEnv env;
  env.Set(provision::kAssumeYesVar, "1");
  auto path = InstallManagedPackageLatest(util::Context());
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_TRUE(IsManagedPackageBinEntry(*path)) << *path;
  EXPECT_EQ(ManagedPackageInstalledVersion(), "1.3.0");
}

}  // namespace
}  // namespace veldrin::installers
