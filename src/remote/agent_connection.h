#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "platform/clock.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::net {
class WebSocket;
}

namespace veldrin::remote {

/// One joined connection to the agent of an instance: the socket, the write lock every write
/// holds, a read deadline that any thread may move, the keep-alive, and the request ids (1, 2, …).
/// Reads happen in one flow at a time. Destroying it stops its tasks and closes the socket
/// without a close message.
class AgentConnection {
 public:
  /// Takes a connection already joined; times are read from `clock`.
  AgentConnection(std::unique_ptr<net::WebSocket> conn, const platform::Clock& clock);
  ~AgentConnection();
  AgentConnection(const AgentConnection&) = delete;
  AgentConnection& operator=(const AgentConnection&) = delete;

  /// Writes one text message while holding the write lock.
  util::Status Send(std::string_view text);
  /// The next message. Once the read deadline has passed, this read and every later one fail
  /// with a kTimeout error: the connection is closed at the deadline.
  util::Result<std::string> Read();
  /// Moves the read deadline; none clears it. A deadline already passed ends a pending read at
  /// once.
  void SetReadDeadline(std::optional<util::SteadyTime> deadline);
  /// The next request id of this connection.
  int64_t NextID() { return ++next_id_; }

  /// Writes a ping control message every interval, the first one interval from now, while holding
  /// the write lock; the first ping that cannot be written ends the task.
  void StartKeepAlive(util::Duration interval);
  /// Ends the keep-alive and returns once it has ended; harmless to call again.
  void Stop();
  /// Closes the socket at once, without a close message; pending reads fail.
  void Shutdown();

  const platform::Clock& Clock() const { return clock_; }

 private:
  void WatchDeadline(const std::stop_token& stop);

  std::unique_ptr<net::WebSocket> conn_;
  const platform::Clock& clock_;
  std::mutex write_mu_;
  std::atomic<int64_t> next_id_{0};

  std::mutex mu_;  // the deadline and its watch
  std::condition_variable_any changed_;
  std::optional<util::SteadyTime> deadline_;
  std::stop_source wake_;  // cuts the watch's current sleep short
  std::atomic<bool> expired_{false};
  std::jthread watch_;
  std::jthread keepalive_;
};

}  // namespace veldrin::remote
