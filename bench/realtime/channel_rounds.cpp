// The channel client's side of bench/realtime: dials the channel, then sends requests one after
// another, each waiting for its response, and prints the round trips per second.
//   veldrin_bench_channel URL TOKEN ROUNDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "realtime/channel_client.h"
#include "realtime/messages.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  using namespace veldrin;
  if (argc != 4) {
    std::fprintf(stderr, "usage: veldrin_bench_channel URL TOKEN ROUNDS\n");
    return 2;
  }
  settings::Settings().access_token = argv[2];
  const long rounds = std::atol(argv[3]);
  auto client = realtime::DialChannel(util::Context(), argv[1]);
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().Text().c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < rounds; ++i) {
    const std::string id = "cli-" + std::to_string((*client)->NextID());
    realtime::Expectation answer = (*client)->ExpectResponse(id);
    if (auto sent = (*client)->SendNotification(realtime::NewTextRequest("s1", "hello", id, {}));
        !sent) {
      std::fprintf(stderr, "%s\n", sent.error().Text().c_str());
      return 1;
    }
    if (auto got = (*client)->Wait(answer, std::chrono::seconds(10)); !got) {
      std::fprintf(stderr, "%s\n", got.error().Text().c_str());
      return 1;
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.1f\n", static_cast<double>(rounds) / took.count());
  [[maybe_unused]] auto closed = (*client)->Close();
  return 0;
}
