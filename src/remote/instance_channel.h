#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "realtime/keepalive.h"
#include "remote/names.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::net {
class WebSocket;
}

namespace veldrin::remote {

/// The first message of a connection after the handshake: {"type":"channel","channel":<name>}.
struct ChannelJoinFrame {
  std::string type = kJoinFrameType;
  std::string channel;
};
std::string EncodeJoinFrame(const ChannelJoinFrame& frame);

/// The platform's answer to the join frame. A member that is missing or not a text is empty.
struct ChannelJoinReply {
  std::string type;
  std::string message;
};
/// Fails when the text is not a JSON object.
util::Result<ChannelJoinReply> DecodeJoinReply(std::string_view text);

/// The WebSocket URL of the instance's channel with the ticket as its one query parameter; the id
/// is escaped as one path segment.
std::string InstanceChannelURL(const std::string& instance_id, const std::string& ticket);

/// Dials an instance-channel URL the way every instance-channel connection is dialled: no extra
/// headers (the ticket in the URL is the only credential), 15 seconds for the handshake, the
/// --insecure switch, and the proxy setting (an HTTP proxy, else SOCKS5, hosts on the bypass list
/// direct). The context governs the dial only.
util::Result<std::unique_ptr<net::WebSocket>> DialChannelURL(const util::Context& ctx,
                                                             std::string_view url);

/// The next message on the connection, waiting without a limit of its own: the context's error
/// once it ends (looked at every 200 milliseconds), or the read's failure.
util::Result<std::string> ReadMessage(const util::Context& ctx, net::WebSocket& conn);

/// How the join reply is taken.
enum class JoinCheck {
  kAcknowledged,  // its type must be the acknowledgement word
  kAnyReply,      // any JSON object will do (the exec channel)
};

/// A fresh ticket, the dial, the join frame for `channel` and its reply: the joined connection,
/// for channels that speak their own frames. The ticket request's error comes back unchanged; any
/// later failure closes the socket before returning.
util::Result<std::unique_ptr<net::WebSocket>> OpenInstanceChannel(const util::Context& ctx,
                                                                  const std::string& instance_id,
                                                                  std::string_view channel,
                                                                  JoinCheck check);

/// What an "fs" client is made with; the defaults are the product's.
struct RPCOptions {
  /// How long a call waits for its response after writing its request.
  util::Duration call_timeout = std::chrono::seconds(30);
  /// 0 means the heartbeat's own default (25 seconds).
  util::Duration heartbeat_interval{0};
  const platform::Clock* clock = &platform::SystemClock();
};

/// The JSON-RPC client of one joined "fs" connection. It owns the connection; the heartbeat runs
/// until Close. Calls are made one after another: reads happen only inside Call.
class RPCClient {
 public:
  RPCClient(std::unique_ptr<net::WebSocket> conn, const RPCOptions& options);
  /// Closes.
  ~RPCClient();
  RPCClient(const RPCClient&) = delete;
  RPCClient& operator=(const RPCClient&) = delete;

  /// Sends the request with the next id (1, 2, …) and waits for the response with that id: its
  /// `result` as JSON text (empty when absent), or an error "<method>: <message>" for an `error`.
  /// Other responses, notifications (the platform's keep-alive is answered) and non-JSON
  /// messages are skipped. Fails naming the method when the write fails, the connection fails, or
  /// no response comes within the call time-out.
  util::Result<std::string> Call(std::string_view method,
                                 const nlohmann::ordered_json& params = nullptr);
  /// Writes a notification (no id, no response) under the write lock.
  util::Status Notify(std::string_view method, const nlohmann::ordered_json& params);
  /// Stops the heartbeat, sends the close message 1000 (3 seconds at most) and closes the
  /// connection. Errors are ignored; only the first call does anything.
  void Close();

 private:
  util::Status Write(std::string_view text);

  std::unique_ptr<net::WebSocket> conn_;
  RPCOptions options_;
  std::mutex write_mu_;
  std::atomic<int64_t> next_id_{0};
  std::atomic<bool> closed_{false};
  realtime::StopFunction stop_heartbeat_;
};

/// Opens and joins the instance's "fs" channel (fresh ticket, acknowledged join) and starts its
/// heartbeat. The ticket request's error comes back unchanged; on any failure nothing stays open.
util::Result<std::unique_ptr<RPCClient>> DialInstanceChannel(const util::Context& ctx,
                                                             const std::string& instance_id,
                                                             const RPCOptions& options = {});

}  // namespace veldrin::remote
