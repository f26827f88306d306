/*
 * Wraps the socket with two helper threads, one that pings and one that closes the socket at the
 * read deadline, so that a blocked Read ends with a time-out. `write_mu_` orders the writes, while
 * `mu_` guards the deadline and the watch's wake source. Expiry is final: the watch ends with it,
 * and a later deadline changes nothing.
 */
#include "remote/agent_connection.h"

#include <utility>

#include "net/websocket.h"
#include "remote/acp_names.h"

namespace veldrin::remote {

AgentConnection::AgentConnection(std::unique_ptr<net::WebSocket> conn, const platform::Clock& clock)
    : conn_(std::move(conn)), clock_(clock) {
  watch_ = std::jthread([this](const std::stop_token& stop) { WatchDeadline(stop); });
}

AgentConnection::~AgentConnection() {
  Stop();
  {
    // Without the lock the watch could pass its stop check, miss both requests and sleep on a
    // fresh `wake_` until the deadline, holding up the join.
    std::lock_guard lock(mu_);
    watch_.request_stop();
    wake_.request_stop();
  }
  changed_.notify_all();
  if (watch_.joinable()) watch_.join();
  conn_->Shutdown();
}

util::Status AgentConnection::Send(std::string_view text) {
  std::lock_guard lock(write_mu_);
  return conn_->WriteText(text);
}

util::Result<std::string> AgentConnection::Read() {
  if (expired_) {
    return util::FailKind(util::ErrorKind::kTimeout, "agent channel read: deadline passed");
  }
  auto message = conn_->Read();
  // The deadline closes the socket under the read, so its failure reads as the time-out it is.
  if (!message && expired_) {
    return util::FailKind(util::ErrorKind::kTimeout, "agent channel read: deadline passed");
  }
  return message;
}

void AgentConnection::SetReadDeadline(std::optional<util::SteadyTime> deadline) {
  {
    std::lock_guard lock(mu_);
    deadline_ = deadline;
    wake_.request_stop();
  }
  changed_.notify_all();
}

void AgentConnection::WatchDeadline(const std::stop_token& stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (!deadline_) {
      changed_.wait(lock, stop, [this] { return deadline_.has_value(); });
      continue;
    }
    const util::SteadyTime deadline = *deadline_;
    const util::SteadyTime now = clock_.Now();
    if (now >= deadline) {
      // Set before the close, so that the read failing because of it already finds the flag.
      expired_ = true;
      conn_->Shutdown();
      return;
    }
    // A stop source fires only once, so each sleep needs a new one. It is made under the lock, so
    // a deadline set afterwards cuts this sleep short.
    wake_ = std::stop_source();
    const util::Context sleep(wake_.get_token());
    lock.unlock();
    (void)clock_.Sleep(deadline - now, sleep);
    lock.lock();
  }
}

void AgentConnection::StartKeepAlive(util::Duration interval) {
  keepalive_ = std::jthread([this, interval](std::stop_token stop) {
    const util::Context ctx(std::move(stop));
    while (clock_.Sleep(interval, ctx)) {
      std::lock_guard lock(write_mu_);
      if (!conn_->Ping(acp::kPingWriteWait)) return;
    }
  });
}

void AgentConnection::Stop() {
  if (keepalive_.joinable()) {
    keepalive_.request_stop();
    keepalive_.join();
  }
}

// Takes no lock, so it need not wait for a write in progress.
void AgentConnection::Shutdown() { conn_->Shutdown(); }

}  // namespace veldrin::remote
