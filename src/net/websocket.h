#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/proxy_dialer.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::net {

/// How a WebSocket connection is made and kept.
struct WebSocketOptions {
  /// How the TCP connection reaches the server (direct, HTTP CONNECT or SOCKS5).
  ProxyRoute route;
  /// Extra headers of the handshake request.
  std::vector<std::pair<std::string, std::string>> headers;
  /// For the TCP connection, TLS and the handshake together.
  util::Duration handshake_timeout = std::chrono::seconds(15);
  /// Accept any certificate (the --insecure switch). Otherwise the peer is verified against the
  /// default verify paths and VELDRIN_CA_FILE, with its host name.
  bool skip_tls_verify = false;
  /// A longer incoming message fails the connection.
  size_t max_message = size_t{64} << 20;
  /// How long Close waits for its close message to go out and the peer to answer it.
  util::Duration close_timeout = std::chrono::seconds(3);
};

/// One client WebSocket connection (RFC 6455, no compression) over ws:// or wss://. One I/O
/// thread owns the stream; every member may be called from any thread, with at most one Read at a
/// time. Messages are text.
class WebSocket {
 public:
  /// Connects and completes the handshake. A refused upgrade is a kHttp error that carries the
  /// server's status (HttpStatus) without naming it in its text.
  static util::Result<std::unique_ptr<WebSocket>> Dial(const util::Context& ctx,
                                                       std::string_view url,
                                                       const WebSocketOptions& options);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  /// Writes one whole text message; returns once it is written.
  util::Status WriteText(std::string_view text);
  /// Writes a ping control message with an empty payload; a ping not written within `timeout`
  /// is a kTimeout error.
  util::Status Ping(util::Duration timeout);
  /// The next incoming message (text or binary); an error once the connection has failed or
  /// closed.
  util::Result<std::string> Read();
  /// The next incoming message if one arrives within `timeout`, else nothing: the read then stays
  /// pending, the connection usable, and the next Read or ReadWithin takes its message.
  util::Result<std::optional<std::string>> ReadWithin(util::Duration timeout);
  /// The status of the peer's close message once a read has ended on it; 0 before that.
  int PeerCloseStatus() const;
  /// Sends the close message with status 1000 and no reason, and waits for the peer's answer up
  /// to the close time-out; then the connection is closed either way. Later calls do nothing.
  util::Status Close();
  /// Closes the connection at once; pending reads and writes fail. The error is that of closing
  /// the network connection, by this call or by an earlier Close.
  util::Status Shutdown();

 private:
  struct Impl;
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veldrin::net
