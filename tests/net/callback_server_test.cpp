#include "net/callback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "net/http_client.h"
#include "platform/files.h"
#include "util/context.h"

namespace veldrin::net {
namespace {

struct Answer {
  int status = -1;  // -1: no answer (connection refused or failed)
  std::string body;
  std::string content_type;
};

Answer Fetch(const std::string& url) {
  auto transport = NewCurlTransport(TransportOptions{});
  HttpRequest req;
  req.url = url;
  auto resp = transport->RoundTrip(req, util::Context());
  if (!resp) return {};
  return {resp->status, resp->body, resp->Header("Content-Type")};
}

std::set<int> OpenDescriptors() {
  std::set<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

// The browser opener starts while the listener waits; no program started then may hold it.
TEST(CallbackServer, TheListenersDescriptorsCloseOnExec) {
  const std::set<int> before = OpenDescriptors();
  auto listener = CallbackListener::Listen("127.0.0.1", 0);
  ASSERT_TRUE(listener) << listener.error().Text();
  size_t added = 0;
  for (int fd : OpenDescriptors()) {
    if (before.contains(fd)) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) continue;  // the descriptor of the directory listing itself
    SCOPED_TRACE(fd);
    ++added;
    EXPECT_NE(flags & FD_CLOEXEC, 0);
  }
  EXPECT_GE(added, 1u);
}

TEST(CallbackServer, RoutesOnePathAndRefusesABusyPort) {
  auto listener = CallbackListener::Listen("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  const int port = listener->Port();
  ASSERT_GT(port, 0);
  auto busy = CallbackListener::Listen("127.0.0.1", port);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().Text().rfind(fmt::format("listen tcp 127.0.0.1:{}: ", port), 0), 0u);

  int calls = 0;
  auto server = CallbackServer::Start(
      std::move(*listener), "/cb", [&](const CallbackRequest& req, CallbackResponder& r) {
        ++calls;
        (void)r.Send(200, "text/plain", req.method + " " + req.target);
      });
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  EXPECT_EQ(Fetch(base + "/cb?x=1").body, "GET /cb?x=1");
  for (const char* other : {"/", "/cb/", "/cbx", "/other?cb"}) {
    SCOPED_TRACE(other);
    const Answer a = Fetch(base + other);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, "404 page not found\n");
  }
  EXPECT_EQ(calls, 1);
  server->Shutdown();
  EXPECT_EQ(Fetch(base + "/cb").status, -1);
}

TEST(CallbackServer, ShutdownDoesNotWaitForAPeerThatSendsNothing) {
  auto listener = CallbackListener::Listen("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  const int port = listener->Port();
  auto server = CallbackServer::Start(std::move(*listener), "/cb",
                                      [](const CallbackRequest&, CallbackResponder&) {});
  // A browser's speculative connection: opened, never used.
  platform::UniqueFd idle(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(idle.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Once a request has been served, the idle connection has surely been accepted too.
  EXPECT_EQ(Fetch(fmt::format("http://127.0.0.1:{}/x", port)).status, 404);
  const auto start = std::chrono::steady_clock::now();
  server->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace veldrin::net
