#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "platform/clock.h"
#include "realtime/messages.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::net {
class WebSocket;
struct ProxyRoute;
}  // namespace veldrin::net

namespace veldrin::realtime {

/// What a channel is dialled with; the defaults are the product's.
struct ChannelOptions {
  /// The client's own "ping" goes out this often, the first one interval after the dial.
  util::Duration ping_interval = std::chrono::seconds(30);
  /// How long Close waits for the peer to answer its close message.
  util::Duration close_timeout = std::chrono::seconds(3);
  /// Time for the ping task.
  const platform::Clock* clock = &platform::SystemClock();
};

/// A wait put in place before its request goes out, so that an answer arriving at once is kept.
/// Taken by ChannelClient::Wait; one wait per expectation.
struct Expectation {
  std::string key;
  std::string method;
  struct Slot;
  std::shared_ptr<Slot> slot;
};

/// One connection to the realtime channel speaking JSON-RPC 2.0 in channel frames. A read task
/// routes every incoming message (answering "ping" with "pong"), a ping task sends "ping" every
/// ping interval. Every member may be called from any thread.
class ChannelClient {
 public:
  using Callback = std::function<void(const JsonRpcMessage&)>;

  ~ChannelClient();
  ChannelClient(const ChannelClient&) = delete;
  ChannelClient& operator=(const ChannelClient&) = delete;

  /// Ends the tasks and every wait, says goodbye to the peer (close status 1000) and closes the
  /// connection. Only the first call does anything. A goodbye that fails does not matter; the
  /// error is that of closing the network connection.
  util::Status Close();
  /// 1, 2, 3, … per connection, unique across threads.
  int64_t NextID();
  /// Writes the frame as one text message. Fails at once on a closed client.
  util::Status SendNotification(const ChannelFrame& frame);

  /// Arms a wait for the next message with the method. A later expectation for the same method
  /// takes the place of an earlier one.
  Expectation ExpectMethod(std::string_view method);
  /// Waits for the expected message: fails on a closed client, on a lost connection, on Close
  /// during the wait, and after the time-out. Removes only its own entry.
  util::Result<JsonRpcMessage> Wait(Expectation& expectation, util::Duration timeout);
  /// Arms a wait for the response to the request with this id (routed by FormatID).
  Expectation ExpectResponse(const nlohmann::json& id);
  /// ExpectMethod, then Wait.
  util::Result<JsonRpcMessage> WaitForMethod(std::string_view method, util::Duration timeout);

  /// The handlers of routed messages of "control" and of "data" frames. Called on the read task,
  /// one message at a time in arrival order, without any lock held; set them before the first
  /// send.
  void OnControl(Callback callback);
  void OnData(Callback callback);
  /// Called once, on the read task, when the connection is lost (reading failed before Close);
  /// at once when it already was.
  void OnLost(std::function<void()> callback);

 private:
  friend util::Result<std::unique_ptr<ChannelClient>> DialChannel(const util::Context& ctx,
                                                                  std::string_view url,
                                                                  const ChannelOptions& options);
  ChannelClient(std::unique_ptr<net::WebSocket> conn, const ChannelOptions& options);
  void ReadTask();
  void PingTask(std::stop_token stop);
  void Route(const JsonRpcMessage& message);

  std::unique_ptr<net::WebSocket> conn_;
  ChannelOptions options_;
  std::mutex write_mu_;  // one whole frame per message on the wire
  std::mutex mu_;        // the waiter table, the callbacks and the link state
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<Expectation::Slot>, std::less<>> waiters_;
  Callback on_control_;
  Callback on_data_;
  std::function<void()> on_lost_;
  std::atomic<int64_t> next_id_{0};
  std::atomic<bool> closed_{false};
  bool done_ = false;  // under mu_
  bool lost_ = false;  // under mu_: the read task ended on a failed connection
  std::thread read_task_;
  std::jthread ping_task_;
};

/// The proxy route of a channel dial to `host` under the proxy setting, as every client of the
/// process decides it, with a debug line naming the proxy. A SOCKS5 setting with an unusable
/// address gives a route that fails the dial, never a direct one.
net::ProxyRoute ChannelRoute(const std::string& setting, const std::string& host);

/// Dials the channel at `url` (ws:// or wss://) with the signed-in user's token: fails without a
/// login before any traffic; follows the proxy setting (an HTTP proxy, else SOCKS5, hosts on the
/// bypass list direct); 15 seconds for connecting and the handshake. The context governs only the
/// dial.
util::Result<std::unique_ptr<ChannelClient>> DialChannel(const util::Context& ctx,
                                                         std::string_view url,
                                                         const ChannelOptions& options = {});

}  // namespace veldrin::realtime
