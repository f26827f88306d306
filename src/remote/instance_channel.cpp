#include "remote/instance_channel.h"

#include <fmt/format.h>

#include <optional>

#include "instances/calls.h"
#include "net/proxy_dialer.h"
#include "net/websocket.h"
#include "realtime/channel_client.h"
#include "remote/rpc_records.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "util/duration.h"
#include "util/json_fields.h"
#include "util/url.h"

namespace veldrin::remote {
namespace {

using nlohmann::ordered_json;

// How often a wait for one message looks at the command's context.
constexpr util::Duration kContextPoll = std::chrono::milliseconds(200);

std::string ChannelPath(const std::string& instance_id) {
  return fmt::format(fmt::runtime(kInstanceChannelPattern), util::PathEscape(instance_id));
}

// What a waiting call reads of each message. A message whose members have other types does not
// decode and is skipped, like one that is not JSON.
struct FrameView {
  std::optional<int64_t> id;
  std::string method;
  std::optional<std::string> result;  // the member's JSON text
  std::optional<std::string> error_message;
};

std::optional<FrameView> DecodeFrameView(const ordered_json& object) {
  if (!object.is_object()) return std::nullopt;
  FrameView view;
  if (auto it = object.find("id"); it != object.end() && !it->is_null()) {
    if (!it->is_number_integer()) return std::nullopt;
    view.id = it->get<int64_t>();
  }
  if (auto it = object.find("method"); it != object.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    view.method = it->get<std::string>();
  }
  if (auto it = object.find("result"); it != object.end()) view.result = it->dump();
  if (auto it = object.find("error"); it != object.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    std::string message;
    if (auto m = it->find("message"); m != it->end() && !m->is_null()) {
      if (!m->is_string()) return std::nullopt;
      message = m->get<std::string>();
    }
    view.error_message = std::move(message);
  }
  return view;
}

}  // namespace

// The replies before a conversation starts have no time limit of their own, so the user's
// interrupt is what ends a platform that never answers.
util::Result<std::string> ReadMessage(const util::Context& ctx, net::WebSocket& conn) {
  for (;;) {
    VELDRIN_TRY(ctx.Err(std::chrono::steady_clock::now()));
    VELDRIN_TRY_ASSIGN(auto message, conn.ReadWithin(kContextPoll));
    if (message) return std::move(*message);
  }
}

std::string EncodeJoinFrame(const ChannelJoinFrame& frame) {
  ordered_json object = {{"type", frame.type}, {"channel", frame.channel}};
  return object.dump();
}

util::Result<ChannelJoinReply> DecodeJoinReply(std::string_view text) {
  VELDRIN_TRY_ASSIGN(nlohmann::json object, util::ParseJSON(text));
  VELDRIN_TRY(util::RequireObject(object, "join reply"));
  ChannelJoinReply reply;
  reply.type = util::TextMember(object, "type");
  reply.message = util::TextMember(object, "message");
  return reply;
}

std::string InstanceChannelURL(const std::string& instance_id, const std::string& ticket) {
  return instances::InstanceWSURL(ChannelPath(instance_id), {{kTicketQueryKey, {ticket}}});
}

util::Result<std::unique_ptr<net::WebSocket>> DialChannelURL(const util::Context& ctx,
                                                             std::string_view url) {
  const settings::ClientSettings& s = settings::Settings();
  VELDRIN_TRY_ASSIGN(util::Url parsed, util::ParseUrl(url));
  net::WebSocketOptions options;
  options.route = realtime::ChannelRoute(s.proxy, parsed.host);
  options.skip_tls_verify = s.skip_tls_verify;
  return net::WebSocket::Dial(ctx, url, options);
}

util::Result<std::unique_ptr<net::WebSocket>> OpenInstanceChannel(const util::Context& ctx,
                                                                  const std::string& instance_id,
                                                                  std::string_view channel,
                                                                  JoinCheck check) {
  VELDRIN_TRY_ASSIGN(std::string ticket, instances::RequestChannelTicket(ctx));
  // The ticket is the connection's credential: the log shows the URL without it.
  settings::Debugf("instance channel: dialing {} for channel {}",
                   InstanceChannelURL(instance_id, "***"), channel);
  auto conn = DialChannelURL(ctx, InstanceChannelURL(instance_id, ticket));
  if (!conn) return util::Wrap(conn.error(), "dial instance channel");
  std::unique_ptr<net::WebSocket> ws = std::move(*conn);
  ChannelJoinFrame frame;
  frame.channel = std::string(channel);
  if (auto st = ws->WriteText(EncodeJoinFrame(frame)); !st) {
    ws->Shutdown();
    return util::Wrap(st.error(), fmt::format("join channel {}: write the join frame", channel));
  }
  util::Result<ChannelJoinReply> reply = ReadMessage(ctx, *ws).and_then(DecodeJoinReply);
  if (!reply) {
    ws->Shutdown();
    return util::Wrap(reply.error(), fmt::format("join channel {}: read the join reply", channel));
  }
  if (check == JoinCheck::kAcknowledged && reply->type != kJoinAckType) {
    ws->Shutdown();
    return util::Failf("join channel {}: refused: {} (type {:?})", channel, reply->message,
                       reply->type);
  }
  return ws;
}

RPCClient::RPCClient(std::unique_ptr<net::WebSocket> conn, const RPCOptions& options)
    : conn_(std::move(conn)), options_(options) {
  stop_heartbeat_ = realtime::StartChannelHeartbeat(*conn_, write_mu_, options_.heartbeat_interval,
                                                    *options_.clock);
}

RPCClient::~RPCClient() { Close(); }

util::Status RPCClient::Write(std::string_view text) {
  std::lock_guard lock(write_mu_);
  return conn_->WriteText(text);
}

util::Result<std::string> RPCClient::Call(std::string_view method,
                                          const nlohmann::ordered_json& params) {
  RPCRequest request;
  request.id = ++next_id_;
  request.method = std::string(method);
  request.params = params;
  if (auto st = EncodeRPCRequest(request).and_then(
          [this](const std::string& text) { return Write(text); });
      !st) {
    return util::Wrap(st.error(), fmt::format("call {}: write the request", method));
  }
  // One deadline for the whole wait, however many other messages arrive in it.
  const auto deadline = std::chrono::steady_clock::now() + options_.call_timeout;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= util::Duration::zero()) {
      return util::Fail(util::Error(fmt::format("call {}: no response within {}", method,
                                                util::FormatDuration(options_.call_timeout)),
                                    util::ErrorKind::kTimeout));
    }
    auto text = conn_->ReadWithin(left);
    if (!text) return util::Wrap(text.error(), fmt::format("call {}: read the response", method));
    if (!*text) continue;
    const ordered_json object = ordered_json::parse(**text, nullptr, false);
    std::optional<FrameView> view = DecodeFrameView(object);
    if (!view) continue;
    if (!view->id) {
      if (!view->method.empty()) {
        realtime::AnswerInstancePing(*conn_, write_mu_, nlohmann::json(object));
      }
      continue;
    }
    if (*view->id != request.id) continue;
    if (view->error_message) return util::Failf("{}: {}", method, *view->error_message);
    return view->result.value_or("");
  }
}

util::Status RPCClient::Notify(std::string_view method, const nlohmann::ordered_json& params) {
  RPCNotification notification;
  notification.method = std::string(method);
  notification.params = params;
  VELDRIN_TRY_ASSIGN(const std::string text, EncodeRPCNotification(notification));
  return Write(text);
}

void RPCClient::Close() {
  if (closed_.exchange(true)) return;
  if (stop_heartbeat_) stop_heartbeat_();
  [[maybe_unused]] auto closed = conn_->Close();
}

util::Result<std::unique_ptr<RPCClient>> DialInstanceChannel(const util::Context& ctx,
                                                             const std::string& instance_id,
                                                             const RPCOptions& options) {
  VELDRIN_TRY_ASSIGN(auto conn,
                     OpenInstanceChannel(ctx, instance_id, kFsChannel, JoinCheck::kAcknowledged));
  return std::make_unique<RPCClient>(std::move(conn), options);
}

}  // namespace veldrin::remote
