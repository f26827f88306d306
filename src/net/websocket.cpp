// Boost 1.74 with GCC 12 needs <utility> before its own headers.
// clang-format off
#include <utility>
// clang-format on

#include "net/websocket.h"

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "platform/env.h"
#include "util/url.h"

namespace veldrin::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using PlainStream = ws::stream<tcp::socket>;
using TlsStream = ws::stream<ssl::stream<tcp::socket>>;

util::Error WsError(std::string_view what, const beast::error_code& ec) {
  const auto kind = ec == asio::error::timed_out || ec == beast::error::timeout
                        ? util::ErrorKind::kTimeout
                        : util::ErrorKind::kIo;
  return util::Error(fmt::format("{}: {}", what, ec.message()), kind);
}

// Parses without a name lookup. Dial uses it to leave out the SNI extension, which takes host
// names and not IP addresses.
bool IsAddress(const std::string& host) {
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

// After Dial a single thread runs `ioc` and alone works on the stream, since Beast streams must
// not be used from several threads at once; callers post work to it and wait for a future or for
// the pending read. The member order matters at destruction: `stream` goes before `tls` and `ioc`,
// which it refers to.
struct WebSocket::Impl {
  asio::io_context ioc;
  // Keeps run() from returning, and the thread from ending, while no operation is outstanding.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<ssl::context> tls;
  std::variant<std::unique_ptr<PlainStream>, std::unique_ptr<TlsStream>> stream;
  WebSocketOptions options;
  std::thread io;
  // Held until a write has completed, because Beast allows one write at a time on a stream.
  std::mutex write_mu;
  beast::flat_buffer read_buffer;
  std::atomic<bool> close_started{false};
  // The read in progress, kept across ReadWithin calls that time out. Only the reading flow
  // touches the pointer; the slot itself is shared with the completion.
  struct PendingRead {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    beast::error_code ec;
    std::string text;
  };
  std::shared_ptr<PendingRead> pending;
  // Written on the I/O thread and read by callers, hence atomic; 0 as long as no read has ended
  // with the peer's close.
  std::atomic<int> peer_close_status{0};
  beast::error_code close_error;  // only on the I/O thread

  std::shared_ptr<PendingRead> StartRead() {
    // One read at a time: a caller that comes back after a time-out gets the same slot, and with
    // it the message that may have arrived meanwhile.
    if (pending) return pending;
    pending = std::make_shared<PendingRead>();
    asio::post(ioc, [this, slot = pending] {
      Visit([&](auto& s) {
        s.async_read(read_buffer, [this, slot, &s](beast::error_code e, size_t) {
          std::string message = beast::buffers_to_string(read_buffer.data());
          read_buffer.consume(read_buffer.size());
          if (e == ws::error::closed) peer_close_status = static_cast<int>(s.reason().code);
          std::lock_guard lock(slot->mu);
          slot->done = true;
          slot->ec = e;
          slot->text = std::move(message);
          slot->cv.notify_all();
        });
      });
    });
    return pending;
  }

  // Waits for the pending read, without end when `timeout` is empty; nothing when it ran out.
  std::optional<util::Result<std::string>> AwaitRead(std::optional<util::Duration> timeout) {
    auto slot = StartRead();
    std::unique_lock lock(slot->mu);
    if (timeout) {
      if (!slot->cv.wait_for(lock, *timeout, [&] { return slot->done; })) return std::nullopt;
    } else {
      slot->cv.wait(lock, [&] { return slot->done; });
    }
    // Dropped only after the read is done, so that the next call starts a new one; a time-out
    // returns above and leaves it in place.
    pending.reset();
    if (slot->ec) return util::Result<std::string>(util::Fail(WsError("websocket read", slot->ec)));
    return util::Result<std::string>(std::move(slot->text));
  }

  // Hands over the stream itself, not the unique_ptr, so references kept by completions stay good:
  // the object does not move. `f` has to compile for both stream types, and Dial must have filled
  // `stream` before.
  template <typename F>
  void Visit(F&& f) {
    std::visit([&](auto& s) { f(*s); }, stream);
  }

  tcp::socket& Socket() {
    tcp::socket* sock = nullptr;
    Visit([&](auto& s) { sock = &beast::get_lowest_layer(s); });
    return *sock;
  }

  // Runs `start` on the I/O thread; the future takes the value its completion hands over.
  template <typename T, typename Start>
  std::future<T> PostToIoThread(Start start) {
    // Shared, because the completion may run long after `start` has returned, and even after a
    // caller has given up on the future, as Ping does.
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    asio::post(ioc, [done, start = std::move(start)]() mutable { start(done); });
    return result;
  }

  // The same, waiting for that value.
  template <typename T, typename Start>
  T OnIoThread(Start start) {
    // Blocks the caller, so it must not be called on the I/O thread, which would then wait for
    // work only it can do.
    return PostToIoThread<T>(std::move(start)).get();
  }

  // On the I/O thread: closes the socket once and keeps the error of that close.
  void CloseSocketNow() {
    if (!Socket().is_open()) return;
    beast::error_code ignored;  // a peer that is gone already makes the shutdown fail
    Socket().shutdown(tcp::socket::shutdown_both, ignored);
    Socket().close(close_error);
  }

  void CloseSocket() {
    asio::post(ioc, [this] { CloseSocketNow(); });
  }

  // The thread is not joinable when Dial failed before starting it. Otherwise closing the socket
  // makes outstanding operations complete, and dropping the work guard lets run() return when they
  // are through; without either, join() could wait forever.
  ~Impl() {
    if (io.joinable()) {
      CloseSocket();
      work.reset();
      io.join();
    }
  }
};

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocket::~WebSocket() = default;

util::Result<std::unique_ptr<WebSocket>> WebSocket::Dial(const util::Context& ctx,
                                                         std::string_view url,
                                                         const WebSocketOptions& options) {
  VELDRIN_TRY_ASSIGN(const util::Url parsed, util::ParseUrl(url));
  if ((parsed.scheme != "ws" && parsed.scheme != "wss") || parsed.host.empty()) {
    return util::FailKind(util::ErrorKind::kInvalidArgument, "websocket {}: not a ws or wss URL",
                          url);
  }
  const bool secure = parsed.scheme == "wss";
  int port = secure ? 443 : 80;
  if (!parsed.port.empty()) port = std::stoi(parsed.port);
  std::string target = parsed.path.empty() ? "/" : parsed.path;
  if (!parsed.query.empty() || parsed.force_query) target += "?" + parsed.query;
  // Taken before the dial, so that connecting, TLS and the upgrade share one handshake_timeout.
  const auto started = std::chrono::steady_clock::now();

  VELDRIN_TRY_ASSIGN(Connection conn,
                     DialRoute(options.route, parsed.host, port, ctx, options.handshake_timeout));

  auto impl = std::make_unique<Impl>();
  impl->options = options;
  tcp::socket sock(impl->ioc);
  beast::error_code ec;
  sock.assign(tcp::v4(), conn.Get(), ec);
  if (ec) return util::Fail(WsError("websocket: adopt the socket", ec));
  // Given up only now that the asio socket owns the descriptor; on the error above `conn` still
  // has it.
  conn.Release();
  // The proxy or the server may be reached over IPv6; the descriptor tells which.
  if (const auto local = sock.local_endpoint(ec); !ec && local.protocol() == tcp::v6()) {
    const int fd = sock.release(ec);
    sock.assign(tcp::v6(), fd, ec);
  }

  if (secure) {
    impl->tls = std::make_unique<ssl::context>(ssl::context::tls_client);
    if (options.skip_tls_verify) {
      impl->tls->set_verify_mode(ssl::verify_none);
    } else {
      impl->tls->set_verify_mode(ssl::verify_peer);
      impl->tls->set_default_verify_paths(ec);
      if (const std::string ca = platform::GetEnv("VELDRIN_CA_FILE"); !ca.empty()) {
        impl->tls->load_verify_file(ca, ec);
        if (ec) return util::Fail(WsError(fmt::format("websocket: load CA file {}", ca), ec));
      }
    }
    auto s = std::make_unique<TlsStream>(std::move(sock), *impl->tls);
    if (!IsAddress(parsed.host)) {
      SSL_set_tlsext_host_name(s->next_layer().native_handle(), parsed.host.c_str());
    }
    if (!options.skip_tls_verify) {
      s->next_layer().set_verify_callback(ssl::host_name_verification(parsed.host));
    }
    impl->stream = std::move(s);
  } else {
    impl->stream = std::make_unique<PlainStream>(std::move(sock));
  }

  const std::string host_header = parsed.HostPort();
  ws::response_type response;
  // Filled by the completions through references to these locals, so the loop below must not end
  // before `outcome` is set.
  std::optional<beast::error_code> outcome;
  impl->Visit([&](auto& s) {
    s.set_option(ws::stream_base::decorator([headers = options.headers](ws::request_type& req) {
      for (const auto& [name, value] : headers) req.set(name, value);
    }));
    ws::permessage_deflate deflate;
    deflate.client_enable = false;
    s.set_option(deflate);
    s.read_message_max(options.max_message);
    s.auto_fragment(false);
    s.text(true);
    // For TLS this is copied into the first handshake's completion, which runs after the enclosing
    // lambda has returned; host and target are therefore captured by value.
    auto handshake = [&s, &outcome, &response, host_header, target] {
      s.async_handshake(response, host_header, target,
                        [&outcome](beast::error_code e) { outcome = e; });
    };
    if constexpr (std::is_same_v<std::decay_t<decltype(s)>, TlsStream>) {
      s.next_layer().async_handshake(ssl::stream_base::client,
                                     [&outcome, handshake](beast::error_code e) {
                                       if (e) {
                                         outcome = e;
                                       } else {
                                         handshake();
                                       }
                                     });
    } else {
      handshake();
    }
  });

  // The handshake runs here, in slices, so that the caller's cancellation and the time-out are
  // seen; either closes the socket, which ends the pending operation.
  const auto limit = started + options.handshake_timeout;
  bool timed_out = false;
  bool cancelled = false;
  while (!outcome) {
    impl->ioc.run_for(std::chrono::milliseconds(50));
    if (outcome) break;
    const bool late = std::chrono::steady_clock::now() >= limit ||
                      (ctx.Deadline() && std::chrono::steady_clock::now() >= *ctx.Deadline());
    // Closes at most once, then the loop goes on until the aborted operation has reported. When
    // both apply, the time-out wins over the cancellation.
    if ((late || ctx.Cancelled()) && !timed_out && !cancelled) {
      timed_out = late;
      cancelled = !late;
      beast::error_code ignored;
      impl->Socket().close(ignored);
    }
  }
  if (cancelled)
    return util::FailKind(util::ErrorKind::kCancelled, "websocket handshake: cancelled");
  if (timed_out) {
    return util::FailKind(util::ErrorKind::kTimeout, "websocket handshake: timed out after {}",
                          util::FormatDuration(options.handshake_timeout));
  }
  if (*outcome) {
    // The server answered with an HTTP status and not with an upgrade; a 403, for example, is
    // passed on as the code of a kHttp error.
    if (*outcome == ws::error::upgrade_declined && response.result_int() != 0) {
      return util::Fail(util::Error("websocket handshake: the server refused the upgrade",
                                    util::ErrorKind::kHttp,
                                    static_cast<int>(response.result_int())));
    }
    return util::Fail(WsError("websocket handshake", *outcome));
  }

  // run_for leaves the context stopped once it is out of work, and run() would return at once
  // without the restart. For a similar reason the work guard has to exist before the thread
  // starts.
  impl->ioc.restart();
  impl->work.emplace(impl->ioc.get_executor());
  Impl* raw = impl.get();
  impl->io = std::thread([raw] { raw->ioc.run(); });
  return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
}

util::Status WebSocket::WriteText(std::string_view text) {
  std::lock_guard lock(impl_->write_mu);
  const std::string message(text);
  // The buffer only refers to `message`, which stays alive because OnIoThread waits for the
  // completion.
  auto ec = impl_->OnIoThread<beast::error_code>([this, &message](auto done) {
    impl_->Visit([&](auto& s) {
      s.text(true);
      s.async_write(asio::buffer(message),
                    [done](beast::error_code e, size_t) { done->set_value(e); });
    });
  });
  if (ec) return util::Fail(WsError("websocket write", ec));
  return {};
}

// Success means that the ping was written, not that a pong came back. After a time-out the ping is
// not withdrawn: its completion still sets the promise, though nobody waits for it.
util::Status WebSocket::Ping(util::Duration timeout) {
  auto result = impl_->PostToIoThread<beast::error_code>([this](auto done) {
    impl_->Visit(
        [&](auto& s) { s.async_ping({}, [done](beast::error_code e) { done->set_value(e); }); });
  });
  if (result.wait_for(timeout) != std::future_status::ready) {
    return util::FailKind(util::ErrorKind::kTimeout, "websocket ping: not written within {}",
                          util::FormatDuration(timeout));
  }
  if (auto ec = result.get()) return util::Fail(WsError("websocket ping", ec));
  return {};
}

util::Result<std::string> WebSocket::Read() { return *impl_->AwaitRead(std::nullopt); }

util::Result<std::optional<std::string>> WebSocket::ReadWithin(util::Duration timeout) {
  auto message = impl_->AwaitRead(timeout);
  // Empty means that time ran out, not that the connection failed; the read goes on and the next
  // call, to this or to Read, picks it up.
  if (!message) return std::optional<std::string>();
  if (!*message) return util::Fail(message->error());
  return std::optional<std::string>(std::move(**message));
}

int WebSocket::PeerCloseStatus() const { return impl_->peer_close_status; }

util::Status WebSocket::Close() {
  // Only the first call runs the closing handshake; later ones succeed at once, even while it is
  // still going on.
  if (impl_->close_started.exchange(true)) return {};
  auto ec = impl_->OnIoThread<beast::error_code>([this](auto done) {
    auto timer = std::make_shared<asio::steady_timer>(impl_->ioc, impl_->options.close_timeout);
    // The timer's handler and the close handler both run on the one I/O thread, so a plain bool
    // decides which came first and the promise is set once; a second set_value would throw.
    auto settled = std::make_shared<bool>(false);
    timer->async_wait([this, done, settled](beast::error_code e) {
      if (e || *settled) return;
      *settled = true;
      // The peer did not answer in time: closing the socket ends the close and any read.
      impl_->CloseSocketNow();
      done->set_value(beast::error::timeout);
    });
    impl_->Visit([&](auto& s) {
      // Holds the timer, which would otherwise be destroyed, and its wait aborted, when the posted
      // lambda returns.
      s.async_close(ws::close_code::normal, [done, settled, timer](beast::error_code e) {
        timer->cancel();
        if (*settled) return;
        *settled = true;
        done->set_value(e);
      });
    });
  });
  impl_->CloseSocket();
  if (ec) return util::Fail(WsError("websocket close", ec));
  return {};
}

util::Status WebSocket::Shutdown() {
  auto close = [this] {
    impl_->CloseSocketNow();
    return impl_->close_error;
  };
  // On the I/O thread itself, waiting for a posted task would never end, so the socket is closed
  // directly. No closing handshake takes place, and outstanding operations end with an error.
  const beast::error_code ec =
      impl_->ioc.get_executor().running_in_this_thread()
          ? close()
          : impl_->OnIoThread<beast::error_code>([close](auto done) { done->set_value(close()); });
  if (ec) return util::Fail(WsError("websocket: close the connection", ec));
  return {};
}

}  // namespace veldrin::net
