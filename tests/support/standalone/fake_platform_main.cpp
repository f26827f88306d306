// FakePlatform as a program of its own, for benchmarks and scripts:
//   veldrin_fake_platform --port-file FILE [--tls] --route METHOD PATH STATUS BODY_FILE ...
//                         [--channel PATH] [--storage]
// A channel path accepts WebSocket upgrades and answers every request frame at once with a
// response carrying the request's id. --storage serves the storage upload model, which counts the
// chunks' bytes without keeping them.
// writes its port to FILE once it listens (and the CA file's path on a second line with --tls),
// and serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/fake_storage.h"

namespace {

struct RouteArg {
  std::string method, path, body_file;
  int status = 200;
};

// The answer of a channel request: a control frame with an empty result under the request's id.
std::vector<std::string> AnswerRequest(const std::string& text) {
  const auto frame = nlohmann::json::parse(text, nullptr, false);
  if (!frame.is_object() || !frame.contains("payload") || !frame["payload"].is_object() ||
      !frame["payload"].contains("id")) {
    return {};
  }
  nlohmann::json answer = {
      {"type", "control"},
      {"payload",
       {{"jsonrpc", "2.0"}, {"id", frame["payload"]["id"]}, {"result", nlohmann::json::object()}}}};
  return {answer.dump()};
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "veldrin_fake_platform: cannot read " << path << "\n";
    std::exit(2);
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string port_file;
  bool tls = false;
  bool storage = false;
  std::vector<RouteArg> routes;
  std::vector<std::string> channels;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port-file" && i + 1 < argc) {
      port_file = argv[++i];
    } else if (arg == "--tls") {
      tls = true;
    } else if (arg == "--storage") {
      storage = true;
    } else if (arg == "--channel" && i + 1 < argc) {
      channels.push_back(argv[++i]);
    } else if (arg == "--route" && i + 4 < argc) {
      RouteArg r;
      r.method = argv[i + 1];
      r.path = argv[i + 2];
      r.status = std::atoi(argv[i + 3]);
      r.body_file = argv[i + 4];
      routes.push_back(r);
      i += 4;
    } else {
      std::cerr << "usage: veldrin_fake_platform --port-file FILE [--tls] "
                   "--route METHOD PATH STATUS BODY_FILE ... [--channel PATH] [--storage]\n";
      return 2;
    }
  }
  // Block the stop signals before any thread starts, then wait for one of them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  veldrin::testing::FakePlatformOptions platform_options;
  platform_options.tls = tls;
  platform_options.keep_bodies = !storage;
  veldrin::testing::FakePlatform platform(platform_options);
  std::unique_ptr<veldrin::testing::FakeStorage> storage_model;
  if (storage) {
    storage_model = std::make_unique<veldrin::testing::FakeStorage>(platform, /*keep_bytes=*/false);
  }
  for (const auto& r : routes) {
    platform.Route(r.method, r.path, {veldrin::testing::FakeReply{r.status, ReadAll(r.body_file)}});
  }
  for (const auto& path : channels) {
    veldrin::testing::FakeChannelOptions options;
    options.answer = AnswerRequest;
    platform.Channel(path, options);
  }
  const std::string info = std::to_string(platform.Port()) + "\n" + platform.CAFile() + "\n";
  if (!port_file.empty()) {
    const std::string tmp = port_file + ".tmp";
    std::ofstream(tmp) << info;
    std::rename(tmp.c_str(), port_file.c_str());
  } else {
    std::cout << info << std::flush;
  }
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
