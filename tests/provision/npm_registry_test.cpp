// npm installs against real programs: the machine's npm and a local verdaccio registry on
// loopback, and stand-in npm scripts for failures and cancellation.
#include "support/npm_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/env.h"
#include "platform/process.h"
#include "provision/folder_swap.h"
#include "provision/host_probes.h"
#include "provision/npm_install.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/processes.h"
#include "support/run_binary.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/strings.h"

namespace veldrin::provision {
namespace {

using namespace std::chrono_literals;
using testing::Entries;
using testing::LocalNpmRegistry;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteScript;

constexpr const char* kFixturePackage = "veldrin-fixture-tool";

// The suite's registry with the fixture package published in versions 1.0.0 and 2.0.0.
LocalNpmRegistry* FixtureRegistry(std::string* problem) {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    LocalNpmRegistry* registry = LocalNpmRegistry::Shared(&failure);
    if (registry == nullptr) return;
    for (const std::string version : {"1.0.0", "2.0.0"}) {
      failure = registry->Publish(
          {{"package.json", std::string("{\"name\":\"") + kFixturePackage + "\",\"version\":\"" +
                                version + "\",\"bin\":{\"" + kFixturePackage + "\":\"bin.js\"}}\n"},
           {"bin.js", "#!/usr/bin/env node\nconsole.log('fixture " + version + "');\n"}});
      if (!failure.empty()) return;
    }
  });
  *problem = failure;
  return failure.empty() ? LocalNpmRegistry::Shared(problem) : nullptr;
}

// A verdaccio that exits at once, as one whose engines exclude the Node here does, laid out as npm
// installs it globally: the package folder and a link to its bin/verdaccio.
TEST(LocalRegistry, AVerdaccioThatDoesNotStartNamesTheNodeOnThePathAndTheEnginesItNeeds) {
  using Reason = std::string (*)(const std::string& manifest, const std::string& program);
  struct Case {
    const char* name;
    const char* package_json;  // none: the package has no manifest
    Reason reason;
  };
  const Case cases[] = {
      {"engines declared", R"({"name":"verdaccio","version":"6.10.4","engines":{"node":">=22"}})",
       [](const std::string& manifest, const std::string&) {
         return "verdaccio 6.10.4 (" + manifest + R"() needs engines {"node":">=22"})";
       }},
      {"no engines", R"({"name":"verdaccio","version":"6.5.2"})",
       [](const std::string& manifest, const std::string&) {
         return "verdaccio 6.5.2 (" + manifest + ") declares no engines";
       }},
      {"no manifest", nullptr,
       [](const std::string&, const std::string& program) {
         return "no package.json found for " + program;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string package = "lib/node_modules/verdaccio/";
    if (c.package_json != nullptr) dir.WriteFile(package + "package.json", c.package_json);
    WriteScript(dir, package + "bin/verdaccio",
                "echo 'this verdaccio needs a newer node' >&2\nexit 1\n");
    WriteScript(dir, "node-bin/node", "echo v18.20.4\n");
    std::filesystem::create_directories(dir.Join("bin"));
    const std::string program = dir.Join("bin/verdaccio");
    std::filesystem::create_symlink("../" + package + "bin/verdaccio", program);
    ScopedEnv env;
    env.Set("PATH", dir.Join("node-bin") + ":" + platform::GetEnv("PATH"));

    std::string problem;
    EXPECT_EQ(LocalNpmRegistry::Launch(program, &problem), nullptr);
    const std::string manifest =
        std::filesystem::canonical(dir.path()).string() + "/" + package + "package.json";
    EXPECT_EQ(problem, "verdaccio did not start (Node v18.20.4 is on the PATH; " +
                           c.reason(manifest, program) +
                           "; run scripts/install-deps): this verdaccio needs a newer node\n");
  }
}

// Each test installs under its own base folder with its own npm cache and settings file.
class NpmInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UnsetClientVariables(env_);
    env_.Set("npm_config_cache", home_.Join("npm-cache"))
        .Set("npm_config_userconfig", home_.WriteFile("npmrc", ""))
        .Set("npm_config_update_notifier", "false");
  }

  NpmInstallSpec Spec(const std::string& version, const std::string& registry) {
    NpmInstallSpec spec;
    spec.label = "Fixture";
    spec.target_dir = home_.Join("vendor/fixture");
    spec.staging_prefix = "fixture-staging-";
    spec.package = kFixturePackage;
    spec.version = version;
    spec.registry = registry;
    spec.executable_record = home_.Join("fixture-executable");
    return spec;
  }

  std::string InstalledVersion() {
    return ReadFile(home_.Join("vendor/fixture/node_modules/") + kFixturePackage + "/package.json");
  }

  TempDir home_;
  ScopedEnv env_;
};

TEST_F(NpmInstallTest, RealNpmInstallsAndTheSwapLeavesExactlyTheNewVersion) {
  std::string problem;
  LocalNpmRegistry* registry = FixtureRegistry(&problem);
  VELDRIN_REQUIRE_REGISTRY(registry, problem);
  home_.WriteFile("fixture-executable", "/old/path");
  auto first = NpmInstall(util::Context(), Spec("1.0.0", registry->Url()));
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_NE(InstalledVersion().find("\"version\":\"1.0.0\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home_.Join("fixture-executable")));

  auto second = NpmInstall(util::Context(), Spec("@2.0.0", registry->Url()));
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_NE(InstalledVersion().find("\"version\":\"2.0.0\""), std::string::npos);
  EXPECT_TRUE(
      std::filesystem::exists(home_.Join("vendor/fixture/node_modules/.bin/") + kFixturePackage));
  EXPECT_EQ(ReadFile(home_.Join("vendor/fixture/") + kPidMarkerName), std::to_string(::getpid()));
  EXPECT_EQ(Entries(home_.Join("vendor")), std::vector<std::string>{"fixture"});

  // A version the registry does not have fails and keeps the installed one.
  auto missing = NpmInstall(util::Context(), Spec("9.9.9", registry->Url()));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text().rfind("npm install of Fixture failed: exit status 1 — ", 0), 0u)
      << missing.error().Text();
  EXPECT_NE(InstalledVersion().find("\"version\":\"2.0.0\""), std::string::npos);
  EXPECT_EQ(Entries(home_.Join("vendor")), std::vector<std::string>{"fixture"});
}

TEST_F(NpmInstallTest, AFailingNpmKeepsTheOldFolderAndShowsTheTailOfItsErrors) {
  home_.WriteFile("vendor/fixture/old-content", "kept");
  std::string errors;
  for (int i = 0; errors.size() < 1000; ++i) errors += "npm error line " + std::to_string(i) + "\n";
  errors.resize(1000);
  errors.back() = '\n';
  const std::string error_file = home_.WriteFile("errors.txt", errors);
  env_.Set(kNpmVar, WriteScript(home_, "fake-npm",
                                "echo 'output that never reaches the error'\ncat '" + error_file +
                                    "' >&2\nexit 1\n"));
  auto status = NpmInstall(util::Context(), Spec("1.0.0", "http://127.0.0.1:9/"));
  ASSERT_FALSE(status);
  const std::string tail(util::TrimSpace(errors.substr(600)));
  EXPECT_EQ(status.error().Text(), "npm install of Fixture failed: exit status 1 — " + tail);
  EXPECT_EQ(ReadFile(home_.Join("vendor/fixture/old-content")), "kept");
  EXPECT_EQ(Entries(home_.Join("vendor")), std::vector<std::string>{"fixture"});

  env_.Set(kNpmVar, WriteScript(home_, "quiet-npm", "echo only output\nexit 2\n"));
  auto quiet = NpmInstall(util::Context(), Spec("1.0.0", "http://127.0.0.1:9/"));
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().Text(), "npm install of Fixture failed: exit status 2");
}

TEST_F(NpmInstallTest, TheDebugLogShowsNpmsArgumentsMaskedAndTheVersionBeforeTheSuccessLine) {
  const std::string npm = WriteScript(home_, "fake-npm", "exit 0\n");
  env_.Set(kNpmVar, npm);
  NpmInstallSpec spec = Spec("1.0.0", "http://user:secret@127.0.0.1:9/");
  spec.installed_version = [] { return std::string("1.0.0"); };
  settings::Settings().debug = true;
  ::testing::internal::CaptureStderr();
  const auto status = NpmInstall(util::Context(), spec);
  const std::string err = ::testing::internal::GetCapturedStderr();
  settings::Settings().debug = false;
  ASSERT_TRUE(status) << status.error().Text();

  EXPECT_EQ(err.find("secret"), std::string::npos) << err;
  const std::string command = "[veldrin debug] npm command: " + npm +
                              " install --no-audit --no-fund --no-update-notifier --prefix=" +
                              home_.Join("vendor/fixture-staging-");
  const size_t command_at = err.find(command);
  ASSERT_NE(command_at, std::string::npos) << err;
  const size_t line_end = err.find('\n', command_at);
  EXPECT_TRUE(err.substr(command_at, line_end - command_at)
                  .ends_with(" --registry=http://***@127.0.0.1:9/ " + std::string(kFixturePackage) +
                             "@1.0.0"))
      << err;
  const size_t installed =
      err.find("[veldrin debug] Fixture installed in " + spec.target_dir + ": version 1.0.0\n");
  const size_t success = err.find("Installed Fixture 1.0.0");
  ASSERT_NE(installed, std::string::npos) << err;
  ASSERT_NE(success, std::string::npos) << err;
  EXPECT_LT(installed, success) << err;
}

TEST_F(NpmInstallTest, AMissingNpmIsNamedAsSuch) {
  env_.Set(kNpmVar, home_.Join("no-such-npm"));
  auto status = NpmInstall(util::Context(), Spec("1.0.0", "http://127.0.0.1:9/"));
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Is(util::ErrorKind::kNotFound));
  EXPECT_EQ(status.error().Text(),
            "npm is not installed or not on PATH (set VELDRIN_NPM to the npm to use)");
  EXPECT_EQ(Entries(home_.Join("vendor")), std::vector<std::string>{});
}

// What npm was started with is read from its process, before its shell tidies the variables.
TEST_F(NpmInstallTest, NpmGetsTheClientsEntriesAsTheyStandLessTheInstallRedirects) {
  const std::string record = home_.Join("npm-env");
  env_.Set(kNpmVar, WriteScript(home_, "env-npm",
                                "tr '\\0' '\\n' < /proc/$$/environ > '" + record + "'\nexit 1\n"))
      .Set("npm_config_prefix", "/elsewhere");
  {
    const testing::ScopedRawEnvEntry raw("VELDRIN_TEST_RAW");
    ASSERT_FALSE(NpmInstall(util::Context(), Spec("1.0.0", "http://127.0.0.1:9/")));
  }
  const std::vector<std::string> lines = util::Split(ReadFile(record), '\n');
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "VELDRIN_TEST_RAW"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "VELDRIN_TEST_RAW="), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "npm_config_prefix=/elsewhere"), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "npm_config_update_notifier=false"), 1);
}

TEST_F(NpmInstallTest, AStagingFolderThatCannotBeMadeFailsWithTheSystemsError) {
  NpmInstallSpec spec = Spec("1.0.0", "http://127.0.0.1:9/");
  spec.staging_prefix = "missing/fixture-staging-";
  auto status = NpmInstall(util::Context(), spec);
  ASSERT_FALSE(status);
  const std::string text = status.error().Text();
  const std::string start = "create folder " + home_.Join("vendor/missing/fixture-staging-");
  EXPECT_EQ(text.substr(0, start.size()), start) << text;
  EXPECT_TRUE(text.ends_with(": No such file or directory")) << text;
  EXPECT_EQ(Entries(home_.Join("vendor")), std::vector<std::string>{});
}

TEST_F(NpmInstallTest, CancellingMidInstallLeavesNoProcessAndNoStagingFolder) {
  home_.WriteFile("vendor/fixture/old-content", "kept");
  const std::string pids = home_.Join("pids");
  env_.Set(kNpmVar, WriteScript(home_, "slow-npm",
                                "sleep 30 &\necho \"$$ $!\" > '" + pids + ".tmp'\nmv '" + pids +
                                    ".tmp' '" + pids + "'\nwait\n"));
  std::stop_source stop;
  util::Status status;
  std::thread install([&] {
    status = NpmInstall(util::Context(stop.get_token()), Spec("1.0.0", "http://127.0.0.1:9/"));
  });
  // Wait (bounded) until the stand-in npm has started its own child.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(pids) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  stop.request_stop();
  install.join();
  ASSERT_TRUE(std::filesystem::exists(pids));
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Is(util::ErrorKind::kCancelled));
  int npm_pid = 0, child_pid = 0;
  std::istringstream(ReadFile(pids)) >> npm_pid >> child_pid;
  EXPECT_TRUE(testing::GroupEnds(npm_pid));
  EXPECT_TRUE(testing::LiveMembersOfGroup(npm_pid).empty());
  EXPECT_EQ(Entries(home_.Join("vendor")), std::vector<std::string>{"fixture"});
  EXPECT_EQ(ReadFile(home_.Join("vendor/fixture/old-content")), "kept");
}

}  // namespace
}  // namespace veldrin::provision
