// Boost 1.74 with GCC 12 needs <utility> before its own headers.
// clang-format off
#include <utility>
// clang-format on

#include "support/fake_platform.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace veldrin::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The casts matter: std::tolower is undefined for negative char values other than EOF.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Throws when OpenSSL cannot parse the value, such as a malformed cert_names. X509_add_ext stores
// a copy, so the extension is freed here.
void AddExt(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Without an issuer the result is a self-signed CA; with one it is a server certificate signed by
// issuer_key and valid for `names`. The caller frees it.
X509* MakeCert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const char* cn, long serial,
               const std::string& names = "") {
  X509* cert = X509_new();
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago until a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
  if (issuer == nullptr) {
    AddExt(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    // "hash" derives the identifier from the public key, so the key has to be set by now.
    AddExt(cert, &ctx, NID_subject_key_identifier, "hash");
  } else {
    AddExt(cert, &ctx, NID_basic_constraints, "CA:FALSE");
    AddExt(cert, &ctx, NID_key_usage, "critical,digitalSignature");
    AddExt(cert, &ctx, NID_ext_key_usage, "serverAuth");
    AddExt(cert, &ctx, NID_subject_alt_name, names.c_str());
  }
  // Signing comes last, because the signature covers the names, dates and extensions set above.
  X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256());
  return cert;
}

// `next` counts the replies served and may run past the end of the list; Pick clamps it.
struct RouteScript {
  std::vector<FakeReply> replies;
  size_t next = 0;
};

}  // namespace

// An absent header and an empty one both give ""; HasHeader tells them apart.
std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return true;
  }
  return false;
}

// One thread accepts and one worker thread serves each connection. The options, TLS context, CA
// path and port are set before the accept thread starts and only read afterwards; what the threads
// change later is guarded by `mu` or atomic.
struct FakePlatform::Impl {
  FakePlatformOptions options;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::unique_ptr<asio::ssl::context> tls;
  TempDir files;
  std::string ca_file;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread accept_thread;

  mutable std::mutex mu;
  std::map<std::pair<std::string, std::string>, RouteScript> routes;
  std::map<std::pair<std::string, std::string>, std::function<FakeReply(const RecordedRequest&)>>
      handlers;
  std::vector<RecordedRequest> requests;
  size_t connections = 0;
  std::map<int, bool> open_fds;
  std::vector<std::thread> workers;

  // --- WebSocket channel -------------------------------------------------------------------
  struct OpenChannel {
    // Both functions refer to locals of ServeChannel, so call them under `mu` and only through
    // open_channels: the entry is erased under that lock before the locals go.
    std::function<void(std::string)> send;
    std::function<void()> drop;
  };
  std::map<std::string, FakeChannelOptions> channels;
  std::map<int, OpenChannel> open_channels;
  int next_channel = 0;
  std::atomic<size_t> pings{0};
  std::vector<RecordedFrame> frames;
  mutable std::condition_variable state_cv;

  // Returns a copy, so a connection keeps the options it was upgraded with even if Channel
  // replaces them.
  std::optional<FakeChannelOptions> ChannelAt(const std::string& path) {
    std::lock_guard lock(mu);
    auto it = channels.find(path);
    if (it == channels.end()) return std::nullopt;
    return it->second;
  }

  void Record(RecordedFrame frame) {
    {
      std::lock_guard lock(mu);
      frames.push_back(std::move(frame));
    }
    state_cv.notify_all();
  }

  // One channel connection: reads on this thread's I/O context, writes queued one at a time.
  template <typename Stream>
  void ServeChannel(Stream& stream, http::request<http::string_body> upgrade,
                    const FakeChannelOptions& channel) {
    websocket::stream<Stream&> ws(stream);
    // The cast relies on Connection having built the socket on a plain io_context. This thread
    // alone runs that context, so the queue, the buffer and `finished` need no lock.
    auto& own =
        static_cast<asio::io_context&>(beast::get_lowest_layer(ws).get_executor().context());
    std::deque<std::string> outgoing;
    bool finished = false;
    // Sends the front text, which stays in the deque until its write completes because the write
    // refers to its bytes. Adding at the back of a deque does not move it.
    std::function<void()> write_next = [&] {
      if (outgoing.empty() || finished) return;
      // The marker is not popped, so the queue never becomes empty again and texts queued behind
      // it are not sent.
      if (outgoing.front() == kCloseNormally) {
        ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
        return;
      }
      ws.async_write(asio::buffer(outgoing.front()), [&](beast::error_code e, size_t) {
        outgoing.pop_front();
        if (!e) write_next();
      });
    };
    auto queue = [&](std::string text) {
      outgoing.push_back(std::move(text));
      // A size of one means that no write was under way. Otherwise the completion handler takes
      // the next text, as Beast allows one write at a time.
      if (outgoing.size() == 1) write_next();
    };
    ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::ping) ++pings;
      if (kind != websocket::frame_type::close) return;
      const auto& reason = ws.reason();
      std::string payload;
      // Rebuilds the payload as it came over the wire: the status in two bytes, high byte first,
      // then the reason. Status 1000 gives 0x03 0xE8; a close without a status is recorded as an
      // empty payload.
      if (reason.code != websocket::close_code::none) {
        payload.push_back(static_cast<char>((reason.code >> 8) & 0xff));
        payload.push_back(static_cast<char>(reason.code & 0xff));
        payload.append(reason.reason.data(), reason.reason.size());
      }
      Record(RecordedFrame{true, payload});
      // Blocks the one thread that serves this connection until the destructor sets `stopping`, so
      // the close is not answered and nothing else is read or sent on it.
      if (channel.hold_close) {
        std::unique_lock lock(mu);
        state_cv.wait(lock, [&] { return stopping.load(); });
      }
    });
    int id = 0;
    {
      std::lock_guard lock(mu);
      id = next_channel++;
      // Tests call these from other threads, but a Beast stream is not thread-safe, so the work is
      // posted to the connection's own context. Anything posted after run() has returned is never
      // executed and so cannot reach dead locals.
      open_channels[id] = OpenChannel{
          [&own, &queue](std::string text) { asio::post(own, [&queue, text] { queue(text); }); },
          [&own, &ws] {
            asio::post(own, [&ws] {
              beast::error_code ignored;
              // Closing the TCP socket sends no close frame; the pending read then fails and the
              // connection winds down.
              beast::get_lowest_layer(ws).close(ignored);
            });
          }};
    }
    // Has to run on both ways out below, before the locals that the registered functions refer to
    // are destroyed.
    auto forget = [&] {
      {
        std::lock_guard lock(mu);
        open_channels.erase(id);
      }
      state_cv.notify_all();
    };
    // Open before the handshake answer goes out, so that a client that has just dialled can be
    // sent to at once: what is posted waits for the I/O context, which runs after the handshake.
    state_cv.notify_all();
    beast::error_code ec;
    // Serve has already read the upgrade request, so it is passed in rather than read from the
    // stream.
    ws.accept(upgrade, ec);
    if (ec) {
      forget();
      return;
    }
    ws.text(true);
    beast::flat_buffer buffer;
    // Starts one read, whose handler starts the next, until a read fails through a close or a lost
    // connection.
    std::function<void()> read_next = [&] {
      ws.async_read(buffer, [&](beast::error_code e, size_t) {
        if (e) {
          // Keeps write_next from starting another write on a connection that has ended.
          finished = true;
          return;
        }
        std::string text = beast::buffers_to_string(buffer.data());
        // Emptied so that the next message does not start with this one's bytes.
        buffer.consume(buffer.size());
        // The answer runs first, so that a model on top has taken the message in by the time
        // a test sees the frame counted.
        std::vector<std::string> replies;
        if (channel.answer) replies = channel.answer(text);
        Record(RecordedFrame{false, text});
        for (std::string& reply : replies) queue(std::move(reply));
        read_next();
      });
    };
    read_next();
    // Returns once the last read has failed and no write is pending, since the context then has no
    // work left.
    own.run();
    forget();
  }

  // Creates a CA and a server certificate signed by it, and writes only the CA certificate to a
  // PEM file for clients to trust.
  void SetUpTLS() {
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* ca = MakeCert(ca_key, nullptr, nullptr, "veldrin test CA", 1);
    X509* cert = MakeCert(key, ca, ca_key, "127.0.0.1", 2, options.cert_names);
    ca_file = files.Join("ca.pem");
    FILE* f = std::fopen(ca_file.c_str(), "w");
    PEM_write_X509(f, ca);
    std::fclose(f);
    tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    // OpenSSL takes its own references to the certificate and key, so the frees below release only
    // ours.
    SSL_CTX_use_certificate(tls->native_handle(), cert);
    SSL_CTX_use_PrivateKey(tls->native_handle(), key);
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(ca_key);
  }

  // Chooses the reply for an exact method and path: a handler wins over a script, and with neither
  // the answer is 404.
  FakeReply Pick(const RecordedRequest& rec) {
    std::function<FakeReply(const RecordedRequest&)> handler;
    {
      std::lock_guard lock(mu);
      auto h = handlers.find({rec.method, rec.path});
      if (h != handlers.end()) handler = h->second;
    }
    // Outside the lock: a handler may ask the server what it has recorded.
    if (handler) return handler(rec);
    std::lock_guard lock(mu);
    auto it = routes.find({rec.method, rec.path});
    // Checking for an empty list also keeps size() - 1 below from wrapping around.
    if (it == routes.end() || it->second.replies.empty()) {
      FakeReply none;
      none.status = 404;
      none.body = "{\"message\":\"no route\"}";
      return none;
    }
    RouteScript& r = it->second;
    // Repeats the last reply: with two replies, requests one to four get indexes 0, 1, 1, 1. The
    // reply is returned by value, so Serve can move its body without emptying the script.
    const FakeReply& reply = r.replies[std::min(r.next, r.replies.size() - 1)];
    ++r.next;
    return reply;
  }

  // Answers requests in turn on one connection. Returning makes Connection close the socket, which
  // is how dropped and truncated replies end.
  template <typename Stream>
  void Serve(Stream& stream, const std::string& peer) {
    // Lives outside the loop because a read may already have pulled in the start of the next
    // request.
    beast::flat_buffer buffer;
    while (!stopping) {
      http::request_parser<http::string_body> parser;
      // Raises the limit to 256 MiB, as Beast's default for requests is 1 MiB.
      parser.body_limit(size_t{256} << 20);
      beast::error_code ec;
      http::read(stream, buffer, parser, ec);
      if (ec) return;
      const auto& req = parser.get();
      RecordedRequest rec;
      rec.method = std::string(req.method_string());
      rec.target = std::string(req.target());
      // Without "?" find gives npos and the whole target is the path; "/a?b=1" gives "/a".
      rec.path = rec.target.substr(0, rec.target.find('?'));
      for (const auto& field : req) {
        rec.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      }
      rec.peer = peer;
      // Without keep_bodies a benchmark's bodies, a gigabyte of chunks, are never copied.
      RecordedRequest kept = rec;
      if (options.keep_bodies) kept.body = req.body();
      {
        std::lock_guard lock(mu);
        // Recorded before any reply goes out, so a client that has its answer will find its
        // request in Requests().
        requests.push_back(std::move(kept));
      }
      rec.body = req.body();
      if (websocket::is_upgrade(req)) {
        // An upgrade on a path without a channel falls through to the ordinary handlers and
        // routes.
        if (auto channel = ChannelAt(rec.path)) {
          if (channel->bearer.empty() || rec.Header("Authorization") == channel->bearer) {
            // release() moves the request out of the parser, so `req` must not be used after this.
            ServeChannel(stream, parser.release(), *channel);
            return;
          }
          http::response<http::string_body> refused(http::status::unauthorized, req.version());
          refused.body() = "{\"message\":\"unauthorized\"}";
          refused.prepare_payload();
          http::write(stream, refused, ec);
          return;
        }
      }
      FakeReply reply = Pick(rec);
      // Delays this connection alone, but the destructor has to wait for the sleep to end.
      if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
      if (reply.drop) return;
      // Moved, not copied: a benchmark's reply of tens of megabytes is the transfer floor.
      std::string body =
          reply.body_size > 0 ? std::string(reply.body_size, 'x') : std::move(reply.body);
      if (reply.truncate) {
        // Written by hand because Beast would make the length match the body. A 10-byte body is
        // announced as 10 and sent as 5; an empty body cannot be cut short.
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                           " Reply\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        for (const auto& [k, v] : reply.headers)
          head.append(k).append(": ").append(v).append("\r\n");
        head.append("\r\n").append(body, 0, body.size() / 2);
        asio::write(stream, asio::buffer(head), ec);
        return;
      }
      http::response<http::string_body> res;
      res.version(req.version());
      res.result(static_cast<unsigned>(reply.status));
      bool has_type = false;
      for (const auto& [k, v] : reply.headers) {
        // set() replaces an earlier field of the same name, so of two scripted headers with one
        // name the last is sent.
        res.set(k, v);
        has_type = has_type || EqualFold(k, "Content-Type");
      }
      if (!has_type && !body.empty()) res.set(http::field::content_type, "application/json");
      // The body has to be in place before prepare_payload, which derives Content-Length from it.
      // A reply to HEAD must not carry one.
      if (rec.method != "HEAD") res.body() = std::move(body);
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      http::write(stream, res, ec);
      if (ec || !req.keep_alive()) return;
    }
  }

  void Connection(tcp::socket accepted) {
    beast::error_code ec;
    // Each connection runs on an I/O context of its own, which a channel connection runs.
    asio::io_context own;
    tcp::socket socket(own);
    // Moves the descriptor from the acceptor's context to this connection's own.
    socket.assign(tcp::v4(), accepted.release(), ec);
    const auto remote = socket.remote_endpoint(ec);
    const std::string peer = ec ? "" : remote.address().to_string();
    const int fd = socket.native_handle();
    {
      std::lock_guard lock(mu);
      // Registered so that the destructor can interrupt a read that blocks on this socket.
      open_fds[fd] = true;
    }
    if (tls) {
      // Wraps the socket by reference, so a channel's lowest layer is the same socket with or
      // without TLS.
      asio::ssl::stream<tcp::socket&> stream(socket, *tls);
      stream.handshake(asio::ssl::stream_base::server, ec);
      if (!ec) Serve(stream, peer);
    } else {
      Serve(socket, peer);
    }
    std::lock_guard lock(mu);
    // Erased before the close: the system may give a closed descriptor's number to another
    // connection, whose entry must not be removed here.
    open_fds.erase(fd);
    socket.close(ec);
  }

  void AcceptLoop() {
    while (true) {
      tcp::socket socket(ioc);
      beast::error_code ec;
      acceptor.accept(socket, ec);
      // Checked after accept returns, because the destructor unblocks it with a connection that
      // should be neither counted nor served.
      if (stopping || ec) return;
      // Headers and body leave in separate writes; without this the second waits for the
      // client's delayed acknowledgement (40 ms a request).
      socket.set_option(tcp::no_delay(true), ec);
      std::lock_guard lock(mu);
      ++connections;
      // Finished workers stay in the list until the destructor joins them.
      workers.emplace_back([this, s = std::move(socket)]() mutable { Connection(std::move(s)); });
    }
  }
};

FakePlatform::FakePlatform(FakePlatformOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  if (options.tls) impl_->SetUpTLS();
  // Port 0 lets the system pick a free port, which is read back after the bind.
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Started last, since the thread uses everything set up above. The socket already listens, so
  // clients can connect as soon as the constructor returns.
  impl_->accept_thread = std::thread([this] { impl_->AcceptLoop(); });
}

FakePlatform::~FakePlatform() {
  impl_->stopping = true;
  {
    // A channel holding back its close answer waits on this; the lock orders the wake-up.
    std::lock_guard lock(impl_->mu);
  }
  impl_->state_cv.notify_all();
  {
    // Wake the blocked accept with a connection of our own.
    asio::io_context ioc;
    tcp::socket wake(ioc);
    beast::error_code ec;
    wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(impl_->port)),
                 ec);
  }
  // Once this thread has ended, `workers` no longer grows and can be walked below without the
  // lock.
  impl_->accept_thread.join();
  {
    std::lock_guard lock(impl_->mu);
    // Shut down rather than closed: that makes blocked reads fail, while the worker still owns the
    // descriptor and closes it.
    for (const auto& [fd, open] : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the lock, which the workers need in order to finish.
  for (auto& t : impl_->workers) t.join();
}

// The handler runs on connection threads, possibly several at once, so it must guard shared state,
// and what it refers to must outlive the platform.
void FakePlatform::Handle(const std::string& method, const std::string& path,
                          std::function<FakeReply(const RecordedRequest&)> handler) {
  std::lock_guard lock(impl_->mu);
  impl_->handlers[{method, path}] = std::move(handler);
}

void FakePlatform::Route(const std::string& method, const std::string& path,
                         std::vector<FakeReply> replies) {
  std::lock_guard lock(impl_->mu);
  // Replacing a route starts again from its first reply.
  impl_->routes[{method, path}] = RouteScript{std::move(replies), 0};
}

std::string FakePlatform::base_url() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

int FakePlatform::Port() const { return impl_->port; }
std::string FakePlatform::CAFile() const { return impl_->ca_file; }

std::vector<RecordedRequest> FakePlatform::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

size_t FakePlatform::Count(const std::string& method, const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  size_t n = 0;
  // The conditional covers the whole comparison, so a request adds one only when method and path
  // both match.
  for (const auto& r : impl_->requests) n += r.method == method && r.path == path ? 1 : 0;
  return n;
}

// Requests on a kept-alive connection share one count, so comparing this with Requests() shows
// whether a client reused connections.
size_t FakePlatform::Connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}

// --- WebSocket channel ---------------------------------------------------------------------

void FakePlatform::Channel(const std::string& path, FakeChannelOptions options) {
  std::lock_guard lock(impl_->mu);
  impl_->channels[path] = std::move(options);
}

void FakePlatform::SendOnChannels(const std::string& text) {
  std::lock_guard lock(impl_->mu);
  // Only posts the text: it may not have been sent when this returns. The lock keeps the entries
  // valid during the loop.
  for (auto& [id, channel] : impl_->open_channels) channel.send(text);
}

// The sockets close later, on their own threads; use WaitForNoOpenChannels to wait for that.
void FakePlatform::DropChannels() {
  std::lock_guard lock(impl_->mu);
  for (auto& [id, channel] : impl_->open_channels) channel.drop();
}

size_t FakePlatform::ChannelPings() const { return impl_->pings; }

size_t FakePlatform::OpenChannels() const {
  std::lock_guard lock(impl_->mu);
  return impl_->open_channels.size();
}

std::vector<RecordedFrame> FakePlatform::ChannelFrames() const {
  std::lock_guard lock(impl_->mu);
  return impl_->frames;
}

// The count is cumulative over all connections and includes close messages. Frames recorded before
// the call count too, as the condition is checked before sleeping.
bool FakePlatform::WaitForChannelFrames(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->state_cv.wait_for(lock, timeout, [&] { return impl_->frames.size() >= count; });
}

bool FakePlatform::WaitForOpenChannels(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->state_cv.wait_for(lock, timeout,
                                  [&] { return impl_->open_channels.size() >= count; });
}

// Returns true at once if no channel has opened yet, so wait for it to open first when testing a
// disconnect.
bool FakePlatform::WaitForNoOpenChannels(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->state_cv.wait_for(lock, timeout, [&] { return impl_->open_channels.empty(); });
}

// Binds a port picked by the system and frees it again. Nothing reserves it afterwards, so use it
// promptly.
int ClosedPort() {
  asio::io_context ioc;
  tcp::acceptor a(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const int port = a.local_endpoint().port();
  a.close();
  return port;
}

}  // namespace veldrin::testing
