// npm installs against real programs: the machine's npm and a local verdaccio registry on
// loopback, and stand-in npm scripts for failures and cancellation.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/env.h"
#include "platform/process.h"
#include "provision/folder_swap.h"
#include "provision/host_probes.h"
#include "provision/npm_install.h"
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
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteScript;

constexpr const char* kFixturePackage = "veldrin-fixture-tool";

bool UnderCI() { return !platform::GetEnv("CI").empty(); }

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

// The usual reason a verdaccio does not come up is a release whose engines exclude the Node on
// the PATH, which its own output does not always say: the Node version and the range that the
// package declares. The program is bin/verdaccio inside the package, usually through a link.
std::string NodeAgainstEngines(const std::string& verdaccio) {
  std::string node = "no node is on the PATH";
  if (auto path = platform::LookPath("node")) {
    const auto version = testing::RunProgram(*path, {"--version"});
    node = "Node " + std::string(util::TrimSpace(version.out)) + " is on the PATH";
  }
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(verdaccio, ec);
  const std::string manifest = (real.parent_path().parent_path() / "package.json").string();
  const auto package = nlohmann::json::parse(ReadFile(manifest), nullptr, false);
  if (ec || !package.is_object()) return node + "; no package.json found for " + verdaccio;
  const auto version = package.find("version");
  const std::string name =
      "verdaccio " + (version != package.end() && version->is_string() ? version->get<std::string>()
                                                                       : std::string("?"));
  const auto engines = package.find("engines");
  if (engines == package.end())
    return node + "; " + name + " (" + manifest + ") declares no engines";
  return node + "; " + name + " (" + manifest + ") needs engines " + engines->dump();
}

// A verdaccio registry on 127.0.0.1 with its own storage, no uplinks, and the fixture package
// published in versions 1.0.0 and 2.0.0. Started once for the suite.
class Registry {
 public:
  static Registry* Shared(std::string* problem) {
    static std::once_flag once;
    static std::unique_ptr<Registry> registry;
    static std::string failure;
    std::call_once(once, [] {
      auto verdaccio = platform::LookPath("verdaccio");
      if (!verdaccio) {
        failure = "verdaccio (npm package verdaccio) is not installed; run scripts/install-deps";
        return;
      }
      registry = Launch(*verdaccio, &failure);
    });
    *problem = failure;
    return registry.get();
  }

  /// A registry served by the verdaccio at `program`; null when it does not come up or the
  /// fixture cannot be published, with the reason in `problem`.
  static std::unique_ptr<Registry> Launch(const std::string& program, std::string* problem) {
    std::unique_ptr<Registry> registry(new Registry());
    *problem = registry->Start(program);
    if (!problem->empty()) registry.reset();
    return registry;
  }

  ~Registry() {
    stop_.request_stop();
    if (server_.joinable()) server_.join();
  }

  const std::string& Url() const { return url_; }
  const TempDir& Dir() const { return dir_; }

 private:
  Registry() = default;

  std::string Start(const std::string& verdaccio) {
    const int port = FreeLoopbackPort();
    url_ = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::string config = dir_.WriteFile(
        "config.yaml", "storage: " + dir_.Join("storage") +
                           "\n"
                           "auth:\n  htpasswd:\n    file: " +
                           dir_.Join("htpasswd") +
                           "\n    max_users: -1\n"
                           "uplinks: {}\n"
                           "packages:\n  '**':\n    access: $all\n    publish: $all\n"
                           "listen: 127.0.0.1:" +
                           std::to_string(port) +
                           "\n"
                           "log: { type: stdout, format: pretty, level: warn }\n");
    platform::SpawnOptions options;
    options.program = verdaccio;
    options.args = {"--config", config};
    options.stdin_mode = platform::Stdio::kNull;
    options.stdout_mode = platform::Stdio::kPipe;
    options.stderr_mode = platform::Stdio::kPipe;
    auto child = platform::ChildProcess::Spawn(options);
    if (!child) return "start verdaccio: " + child.error().Text();
    server_ = std::thread([this, c = std::move(*child)]() mutable {
      auto keep = [this](std::string_view s) {
        std::lock_guard lock(log_mu_);
        log_.append(s);
      };
      [[maybe_unused]] auto ended = c.WaitCopying(util::Context(stop_.get_token()), keep, keep);
      exited_ = true;
    });
    // The server needs a few seconds to start; wait for it to accept, at most a minute. Whether
    // it has exited is asked first: once it is gone, the free port it was given may be serving
    // another test, which must not be taken for the registry.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (exited_ || !Accepts(port)) {
      if (exited_ || std::chrono::steady_clock::now() > until) {
        const std::string why = NodeAgainstEngines(verdaccio);
        std::lock_guard lock(log_mu_);
        return "verdaccio did not start (" + why + "; run scripts/install-deps): " + log_;
      }
      std::this_thread::sleep_for(50ms);
    }
    if (!platform::LookPath("npm")) {
      return "npm (Debian package npm) is not installed; run scripts/install-deps";
    }
    for (const char* version : {"1.0.0", "2.0.0"}) {
      if (std::string err = Publish(version); !err.empty()) return err;
    }
    return "";
  }

  std::string Publish(const std::string& version) {
    const std::string pkg = dir_.Join("pkg-" + version);
    dir_.WriteFile("pkg-" + version + "/package.json",
                   std::string("{\"name\":\"") + kFixturePackage + "\",\"version\":\"" + version +
                       "\",\"bin\":{\"" + kFixturePackage + "\":\"bin.js\"}}\n");
    dir_.WriteFile("pkg-" + version + "/bin.js",
                   "#!/usr/bin/env node\nconsole.log('fixture " + version + "');\n");
    // Verdaccio lets anyone publish here, but npm will not publish without some token.
    const std::string host = url_.substr(std::string("http:").size());
    const std::string npmrc = dir_.WriteFile("publish.npmrc", host + ":_authToken=fixture\n");
    testing::RunOptions run;
    run.working_dir = pkg;
    run.env = {{"npm_config_userconfig", npmrc},
               {"npm_config_cache", dir_.Join("publish-cache")},
               {"npm_config_update_notifier", "false"}};
    auto result =
        testing::RunProgram(*platform::LookPath("npm"), {"publish", "--registry", url_}, run);
    if (result.exit_code != 0) return "npm publish " + version + ": " + result.err;
    return "";
  }

  TempDir dir_;
  std::string url_;
  std::stop_source stop_;
  std::thread server_;
  std::atomic<bool> exited_{false};
  std::mutex log_mu_;
  std::string log_;
};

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
    EXPECT_EQ(Registry::Launch(program, &problem), nullptr);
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
  Registry* registry = Registry::Shared(&problem);
  if (registry == nullptr) {
    if (UnderCI()) FAIL() << problem;
    GTEST_SKIP() << problem;
  }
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

TEST_F(NpmInstallTest, AMissingNpmIsNamedAsSuch) {
  env_.Set(kNpmVar, home_.Join("no-such-npm"));
  auto status = NpmInstall(util::Context(), Spec("1.0.0", "http://127.0.0.1:9/"));
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Is(util::ErrorKind::kNotFound));
  EXPECT_EQ(status.error().Text(),
            "npm is not installed or not on PATH (set VELDRIN_NPM to the npm to use)");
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
  std::thread install(
      [&] { status = NpmInstall(util::Context(stop.get_token()), Spec("1.0.0", "x")); });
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
