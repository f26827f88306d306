#include "realtime/channel_client.h"

#include <optional>

#include "client/guards.h"
#include "net/proxy_dialer.h"
#include "net/websocket.h"
#include "realtime/protocol.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "util/url.h"

namespace veldrin::realtime {

struct Expectation::Slot {
  std::optional<JsonRpcMessage> message;
  bool closed = false;  // emptied by Close
};

namespace {

namespace p = protocol;

constexpr std::string_view kMethodKeyPrefix = "method:";

util::Error ClosedClientError() {
  return util::Error("realtime channel: the client is closed", util::ErrorKind::kCancelled);
}

std::string MethodKey(std::string_view method) {
  return std::string(kMethodKeyPrefix) + std::string(method);
}

}  // namespace

net::ProxyRoute ChannelRoute(const std::string& setting, const std::string& host) {
  if (setting.empty()) return net::ProxyRoute{};
  if (net::IsHTTPProxyURL(setting)) {
    settings::Debugf("channel: through HTTP proxy {}", net::MaskProxyPassword(setting));
  } else if (net::IsSocksProxy(setting)) {
    settings::Debugf("channel: through SOCKS5 proxy {}", net::MaskProxyPassword(setting));
  }
  return net::RouteFor(setting, host);
}

util::Result<std::unique_ptr<ChannelClient>> DialChannel(const util::Context& ctx,
                                                         std::string_view url,
                                                         const ChannelOptions& options) {
  VELDRIN_TRY(client::RequireLogin());
  const settings::ClientSettings& s = settings::Settings();
  auto parsed = util::ParseUrl(url);
  if (!parsed) return util::Wrap(parsed.error(), "dial realtime channel");
  net::WebSocketOptions ws;
  ws.route = ChannelRoute(s.proxy, parsed->host);
  ws.headers = {{p::kAuthHeader, "Bearer " + s.access_token}};
  ws.skip_tls_verify = s.skip_tls_verify;
  ws.close_timeout = options.close_timeout;
  // The URL may carry user information, which the debug log never shows.
  settings::Debugf("realtime: dialing {}", util::MaskUserInfo(url));
  auto conn = net::WebSocket::Dial(ctx, url, ws);
  if (!conn) {
    if (const int status = conn.error().HttpStatus(); status != 0) {
      settings::Debugf("realtime: handshake answered with HTTP status {}", status);
    }
    return util::Wrap(conn.error(), "dial realtime channel");
  }
  std::unique_ptr<ChannelClient> client(new ChannelClient(std::move(*conn), options));
  ChannelClient* raw = client.get();
  client->read_task_ = std::thread([raw] { raw->ReadTask(); });
  client->ping_task_ =
      std::jthread([raw](std::stop_token stop) { raw->PingTask(std::move(stop)); });
  return client;
}

ChannelClient::ChannelClient(std::unique_ptr<net::WebSocket> conn, const ChannelOptions& options)
    : conn_(std::move(conn)), options_(options) {}

ChannelClient::~ChannelClient() {
  [[maybe_unused]] auto closed = Close();
  if (read_task_.joinable()) read_task_.join();
}

int64_t ChannelClient::NextID() { return next_id_.fetch_add(1) + 1; }

void ChannelClient::OnControl(Callback callback) {
  std::lock_guard lock(mu_);
  on_control_ = std::move(callback);
}

void ChannelClient::OnData(Callback callback) {
  std::lock_guard lock(mu_);
  on_data_ = std::move(callback);
}

void ChannelClient::OnLost(std::function<void()> callback) {
  {
    std::lock_guard lock(mu_);
    if (!lost_ || closed_) {
      on_lost_ = std::move(callback);
      return;
    }
  }
  if (callback) callback();
}

util::Status ChannelClient::SendNotification(const ChannelFrame& frame) {
  std::lock_guard lock(write_mu_);
  if (closed_) return util::Fail(ClosedClientError());
  return conn_->WriteText(EncodeChannelFrame(frame));
}

Expectation ChannelClient::ExpectMethod(std::string_view method) {
  Expectation e{MethodKey(method), std::string(method), std::make_shared<Expectation::Slot>()};
  std::lock_guard lock(mu_);
  if (!done_) waiters_[e.key] = e.slot;
  return e;
}

Expectation ChannelClient::ExpectResponse(const nlohmann::json& id) {
  Expectation e{FormatID(id), "response " + FormatID(id), std::make_shared<Expectation::Slot>()};
  std::lock_guard lock(mu_);
  if (!done_) waiters_[e.key] = e.slot;
  return e;
}

util::Result<JsonRpcMessage> ChannelClient::Wait(Expectation& expectation, util::Duration timeout) {
  std::unique_lock lock(mu_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Expectation::Slot& slot = *expectation.slot;
  cv_.wait_until(lock, deadline, [&] { return slot.message || slot.closed || done_ || lost_; });
  // Only this wait's own entry goes: a later expectation for the method keeps its place.
  if (auto it = waiters_.find(expectation.key);
      it != waiters_.end() && it->second == expectation.slot) {
    waiters_.erase(it);
  }
  if (slot.message) return std::move(*slot.message);
  if (slot.closed) {
    return util::FailKind(util::ErrorKind::kCancelled,
                          "wait for \"{}\": the realtime channel was closed", expectation.method);
  }
  if (done_) return util::Fail(ClosedClientError());
  if (lost_) {
    return util::FailKind(util::ErrorKind::kIo,
                          "wait for \"{}\": the realtime channel's connection was lost",
                          expectation.method);
  }
  return util::FailKind(util::ErrorKind::kTimeout, "timed out after {} waiting for \"{}\"",
                        util::FormatDuration(timeout), expectation.method);
}

util::Result<JsonRpcMessage> ChannelClient::WaitForMethod(std::string_view method,
                                                          util::Duration timeout) {
  Expectation e = ExpectMethod(method);
  return Wait(e, timeout);
}

util::Status ChannelClient::Close() {
  if (closed_.exchange(true)) return {};
  {
    std::lock_guard lock(mu_);
    done_ = true;
    for (auto& [key, slot] : waiters_) slot->closed = true;
    waiters_.clear();
  }
  cv_.notify_all();
  ping_task_.request_stop();
  // The peer's answer ends the read task; without one the connection closes after the time-out.
  [[maybe_unused]] auto said_goodbye = conn_->Close();
  if (ping_task_.joinable()) ping_task_.join();
  // A handler of the read task may close the client; that task ends by itself once it returns.
  if (read_task_.joinable() && read_task_.get_id() != std::this_thread::get_id()) {
    read_task_.join();
  }
  if (auto shut = conn_->Shutdown(); !shut) return util::Wrap(shut.error(), "realtime channel");
  return {};
}

void ChannelClient::ReadTask() {
  while (true) {
    auto text = conn_->Read();
    if (!text) {
      if (!closed_) settings::Debugf("realtime: read: {}", text.error());
      std::function<void()> on_lost;
      {
        std::lock_guard lock(mu_);
        lost_ = true;
        if (!closed_) on_lost = std::move(on_lost_);
      }
      cv_.notify_all();
      if (on_lost) on_lost();
      return;
    }
    auto frame = ParseChannelMessage(*text);
    if (!frame) {
      settings::Debugf("realtime: skipping a frame: {}", frame.error());
      continue;
    }
    auto message = ParseChannelRPC(*frame);
    if (!message) {
      settings::Debugf("realtime: skipping a message: {}", message.error());
      continue;
    }
    if (message->kind == p::kControlFrame && message->method == p::kPingMethod) {
      [[maybe_unused]] auto sent = SendNotification(NewChannelNotification(p::kPongMethod));
      continue;
    }
    Route(*message);
  }
}

void ChannelClient::Route(const JsonRpcMessage& message) {
  const bool response = message.id && message.method.empty() && (message.result || message.error);
  Callback callback;
  {
    std::lock_guard lock(mu_);
    std::string key;
    if (response) {
      key = FormatID(*message.id);
    } else if (!message.method.empty()) {
      key = MethodKey(message.method);
    }
    if (!key.empty()) {
      if (auto it = waiters_.find(key); it != waiters_.end()) {
        it->second->message = message;
        waiters_.erase(it);
        cv_.notify_all();
      }
    }
    if (message.kind == p::kControlFrame) callback = on_control_;
    if (message.kind == p::kDataFrame) callback = on_data_;
  }
  if (callback) callback(message);
}

void ChannelClient::PingTask(std::stop_token stop) {
  const util::Context ctx(std::move(stop));
  while (options_.clock->Sleep(options_.ping_interval, ctx)) {
    if (closed_) return;
    [[maybe_unused]] auto sent = SendNotification(NewChannelNotification(p::kPingMethod));
  }
}

}  // namespace veldrin::realtime
