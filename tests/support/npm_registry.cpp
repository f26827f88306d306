/*
 * Runs a real verdaccio process as a local npm registry and publishes packages to it. Launch calls
 * Start, which picks a port, writes the configuration, spawns the server and waits until it
 * accepts connections. A background thread owns the child, collects its output in log_ under
 * log_mu_ and sets exited_ when it ends. Failures travel as text, with an empty string for
 * success. Shared keeps one instance for the process, and the destructor stops the server and
 * joins the thread.
 */
#include "support/npm_registry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "platform/process.h"
#include "support/run_binary.h"
#include "util/strings.h"

namespace veldrin::testing {
namespace {

using namespace std::chrono_literals;

// Binds with port 0, so the kernel picks a free port, and reads the choice back with getsockname.
// The socket is closed again so that verdaccio can bind the same port.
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

// True when something completes a TCP connection on the loopback port; it does not tell who is
// listening.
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
    // The version output ends in a newline, which would otherwise split the message.
    const auto version = RunProgram(*path, {"--version"});
    node = "Node " + std::string(util::TrimSpace(version.out)) + " is on the PATH";
  }
  std::error_code ec;
  // Follows the link to the real bin/verdaccio; two parents up is the package directory with its
  // package.json. On failure the path is empty, and the ec test below discards whatever was read.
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

}  // namespace

// A non-empty value counts whatever it says, so CI=false is CI too.
bool UnderCI() { return !platform::GetEnv("CI").empty(); }

LocalNpmRegistry* LocalNpmRegistry::Shared(std::string* problem) {
  static std::once_flag once;
  static std::unique_ptr<LocalNpmRegistry> registry;
  static std::string failure;
  // A failure is remembered like a success: later calls return the same null and the same reason
  // without another start attempt.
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

std::unique_ptr<LocalNpmRegistry> LocalNpmRegistry::Launch(const std::string& program,
                                                           std::string* problem) {
  // The constructor is private, so make_unique cannot be used here.
  std::unique_ptr<LocalNpmRegistry> registry(new LocalNpmRegistry());
  *problem = registry->Start(program);
  // Resetting runs the destructor, which also stops a server that was spawned but never became
  // ready.
  if (!problem->empty()) registry.reset();
  return registry;
}

LocalNpmRegistry::~LocalNpmRegistry() {
  // The stop request must precede the join, since the thread waits on the child for as long as the
  // server runs. When spawning failed there is no thread, hence the joinable test.
  stop_.request_stop();
  if (server_.joinable()) server_.join();
}

std::string LocalNpmRegistry::Start(const std::string& verdaccio) {
  const int port = FreeLoopbackPort();
  url_ = "http://127.0.0.1:" + std::to_string(port) + "/";
  const std::string config =
      dir_.WriteFile("config.yaml", "storage: " + dir_.Join("storage") +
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
  // The child moves into the thread, which becomes its sole owner. Both output pipes are drained
  // into the one log, because a full pipe would block the server.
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
    // An early exit fails at once instead of using up the minute.
    if (exited_ || std::chrono::steady_clock::now() > until) {
      // Worked out before taking log_mu_, as it runs node and the output thread needs that mutex
      // to append.
      const std::string why = NodeAgainstEngines(verdaccio);
      std::lock_guard lock(log_mu_);
      return "verdaccio did not start (" + why + "; run scripts/install-deps): " + log_;
    }
    std::this_thread::sleep_for(50ms);
  }
  // Checked here because Publish dereferences the result of the same lookup.
  if (!platform::LookPath("npm")) {
    return "npm (Debian package npm) is not installed; run scripts/install-deps";
  }
  return "";
}

std::string LocalNpmRegistry::Publish(const std::map<std::string, std::string>& files) {
  // A new directory for each call keeps files of an earlier package out of this one. The number
  // names the directory; npm takes the package's name from package.json.
  const std::string pkg = "pkg-" + std::to_string(++published_);
  for (const auto& [name, content] : files) {
    const std::string path = dir_.WriteFile(pkg + "/" + name, content);
    // The mode has to be set before npm packs the files, since the package carries the executable
    // bit.
    if (name.ends_with(".sh") || name.starts_with("bin/")) ::chmod(path.c_str(), 0755);
  }
  // Verdaccio lets anyone publish here, but npm will not publish without some token.
  const std::string host = url_.substr(std::string("http:").size());
  const std::string npmrc = dir_.WriteFile("publish.npmrc", host + ":_authToken=fixture\n");
  RunOptions run;
  run.working_dir = dir_.Join(pkg);
  // A separate user configuration and cache keep the machine's own npm settings and cached data
  // out of the publish.
  run.env = {{"npm_config_userconfig", npmrc},
             {"npm_config_cache", dir_.Join("publish-cache")},
             {"npm_config_update_notifier", "false"}};
  auto result = RunProgram(*platform::LookPath("npm"), {"publish", "--registry", url_}, run);
  if (result.exit_code != 0) return "npm publish " + pkg + ": " + result.err;
  return "";
}

}  // namespace veldrin::testing
