/*
 * Serves HTTP requests on one path with blocking Asio sockets and plain threads; no io_context is
 * ever run. Listen binds the socket, Start moves it into the server and launches the accept
 * thread, and that thread gives each connection a thread running Serve, which reads one request,
 * calls the handler and closes the exchange. The threads and Shutdown share the connection list,
 * each connection's state and the stop flags under one mutex. Shutdown joins the accept thread
 * first and the connection threads after it.
 */
#include "net/callback_server.h"

// Boost 1.74 with GCC 12 needs <utility> first.
#include <utility>
// (keep the line above first)
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <list>
#include <mutex>
#include <thread>

#include "platform/files.h"

namespace veldrin::net {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// A request that exceeds either bound makes the parser fail, and Serve answers it with 400 without
// calling the handler.
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 64 * 1024ULL;
// A peer that stalls mid-request or mid-answer cannot hold its task forever.
constexpr int kStallSeconds = 30;

void SetStallGuard(int fd) {
  timeval tv{};
  tv.tv_sec = kStallSeconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Borrows the connection's socket, so it must not outlive the Serve call that creates it. The
// handler must not keep a reference to it.
class SocketResponder final : public CallbackResponder {
 public:
  explicit SocketResponder(tcp::socket& socket) : socket_(socket) {}

  util::Status Send(int status, const std::string& content_type, const std::string& body) override {
    if (sent_) return util::Failf("the answer was already sent");
    // Set before the write, so a failed write also counts as the one answer and Serve does not
    // append a 404 to a half-sent reply.
    sent_ = true;
    http::response<http::string_body> res{static_cast<http::status>(status), 11};
    res.set(http::field::content_type, content_type);
    if (content_type.rfind("text/plain", 0) == 0) {
      res.set("X-Content-Type-Options", "nosniff");
    }
    res.set(http::field::cache_control, "no-store");
    res.set(http::field::connection, "close");
    res.body() = body;
    // Sets Content-Length from the body, so the body must be in place first.
    res.prepare_payload();
    boost::system::error_code ec;
    http::write(socket_, res, ec);
    if (ec) return util::Failf("send the answer: {}", ec.message());
    return {};
  }

  bool Sent() const { return sent_; }

 private:
  tcp::socket& socket_;
  bool sent_ = false;
};

}  // namespace

struct CallbackListener::Impl {
  asio::io_context io;
  // Declared after `io`, so it is destroyed before the context it depends on.
  tcp::acceptor acceptor{io};
};

CallbackListener::CallbackListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CallbackListener::CallbackListener(CallbackListener&&) noexcept = default;
CallbackListener& CallbackListener::operator=(CallbackListener&&) noexcept = default;
CallbackListener::~CallbackListener() = default;

util::Result<CallbackListener> CallbackListener::Listen(const std::string& host, int port) {
  boost::system::error_code ec;
  const asio::ip::address address = asio::ip::make_address(host, ec);
  if (ec) return util::Failf("listen tcp {}:{}: {}", host, port, ec.message());
  auto impl = std::make_unique<Impl>();
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  impl->acceptor.open(endpoint.protocol(), ec);
  // The browser opener is started while the socket listens; it must not hold the socket open.
  if (!ec) {
    if (auto st = platform::SetCloseOnExec(impl->acceptor.native_handle()); !st) {
      return util::Wrap(st.error(), fmt::format("listen tcp {}:{}", host, port));
    }
  }
  // Has to precede bind to take effect. Each step runs only while `ec` is clear, so the check at
  // the end reports the first failure.
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return util::Failf("listen tcp {}:{}: {}", host, port, ec.message());
  return CallbackListener(std::move(impl));
}

// Returns 0 when the system cannot tell the address. Ask before handing the listener to
// CallbackServer::Start, which takes `impl_` away.
int CallbackListener::Port() const {
  boost::system::error_code ec;
  const tcp::endpoint local = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : local.port();
}

struct CallbackServer::Impl {
  // Serve moves a connection from kReading to kHandling, or straight to kDone when the read fails.
  // Shutdown alone sets kCut, and only on a connection still in kReading.
  enum class ConnState { kReading, kHandling, kDone, kCut };
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    ConnState state = ConnState::kReading;
    std::thread task;
  };

  std::unique_ptr<CallbackListener::Impl> listener;
  std::string path;
  CallbackHandler handler;
  std::thread accept_task;
  std::mutex mu;
  bool stopping = false;
  bool stopped = false;
  // A std::list because each Serve thread holds a reference to its element, which must stay put as
  // others are added. Finished entries remain until Shutdown has joined their threads.
  std::list<Connection> connections;

  void AcceptLoop() {
    for (;;) {
      tcp::socket socket(listener->io);
      boost::system::error_code ec;
      listener->acceptor.accept(socket, ec);
      if (!ec) (void)platform::SetCloseOnExec(socket.native_handle());
      std::lock_guard lock(mu);
      // Checked under the same lock that guards the insertion below, so once Shutdown has set the
      // flag no connection can join the list. A socket accepted at that moment is closed on
      // return.
      if (stopping) return;
      if (ec) {
        // These two errors concern a single accept call, so the loop goes on; any other error ends
        // it.
        if (ec == asio::error::connection_aborted || ec == asio::error::interrupted) continue;
        return;
      }
      SetStallGuard(socket.native_handle());
      Connection& conn = connections.emplace_back(std::move(socket));
      conn.task = std::thread([this, &conn] { Serve(conn); });
    }
  }

  void Serve(Connection& conn) {
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kBodyLimit);
    boost::system::error_code ec;
    http::read(conn.socket, buffer, parser, ec);
    {
      std::lock_guard lock(mu);
      // Shutdown may have cut the connection even though the read had just succeeded; the request
      // is then dropped unanswered.
      if (conn.state == ConnState::kCut) return;
      conn.state = ec ? ConnState::kDone : ConnState::kHandling;
    }
    SocketResponder responder(conn.socket);
    if (ec) {
      // A request that does not parse gets an answer; a peer that went away gets nothing.
      if (ec != http::error::end_of_stream && ec != asio::error::eof &&
          ec != asio::error::connection_reset && ec != asio::error::would_block &&
          ec != asio::error::timed_out) {
        (void)responder.Send(400, "text/plain; charset=utf-8", "400 Bad Request\n");
      }
    } else {
      const auto& req = parser.get();
      CallbackRequest request{std::string(req.method_string()), std::string(req.target())};
      const std::string_view target = request.target;
      // For "/callback?code=1" this yields "/callback"; without a "?" find gives npos and the
      // whole target is compared.
      const std::string_view req_path = target.substr(0, target.find('?'));
      if (req_path == path) {
        // Runs without the mutex, so requests on different connections can be in the handler at
        // the same time.
        handler(request, responder);
      }
      // Covers both another path and a handler that returned without answering.
      if (!responder.Sent()) {
        (void)responder.Send(404, "text/plain; charset=utf-8", "404 page not found\n");
      }
    }
    conn.socket.shutdown(tcp::socket::shutdown_both, ec);
    std::lock_guard lock(mu);
    conn.state = ConnState::kDone;
  }

  // Must not be called from the handler: the connection thread would then have to join itself.
  void Shutdown() {
    {
      std::lock_guard lock(mu);
      if (stopped) return;
      stopped = true;
      stopping = true;
      // Wakes the blocked accept; the accept task sees `stopping` and ends.
      ::shutdown(listener->acceptor.native_handle(), SHUT_RDWR);
    }
    // The acceptor is closed only after this join, so its descriptor is not released while accept
    // still uses it.
    if (accept_task.joinable()) accept_task.join();
    boost::system::error_code ec;
    listener->acceptor.close(ec);
    {
      std::lock_guard lock(mu);
      for (Connection& conn : connections) {
        // Connections in kHandling are left alone so that their answers can finish; the joins
        // below wait for them.
        if (conn.state == ConnState::kReading) {
          conn.state = ConnState::kCut;
          ::shutdown(conn.socket.native_handle(), SHUT_RDWR);
        }
      }
    }
    // No task adds connections any more: the list can be walked without the lock.
    for (Connection& conn : connections) {
      if (conn.task.joinable()) conn.task.join();
    }
    connections.clear();
  }
};

CallbackServer::CallbackServer() : impl_(std::make_unique<Impl>()) {}

CallbackServer::~CallbackServer() { Shutdown(); }

std::unique_ptr<CallbackServer> CallbackServer::Start(CallbackListener listener, std::string path,
                                                      CallbackHandler handler) {
  std::unique_ptr<CallbackServer> server(new CallbackServer());
  Impl& impl = *server->impl_;
  impl.listener = std::move(listener.impl_);
  impl.path = std::move(path);
  impl.handler = std::move(handler);
  // Started last, because the thread reads the listener, path and handler without a lock. It keeps
  // a reference to Impl, which stays at its heap address when the returned pointer moves.
  impl.accept_task = std::thread([&impl] { impl.AcceptLoop(); });
  return server;
}

void CallbackServer::Shutdown() { impl_->Shutdown(); }

}  // namespace veldrin::net
