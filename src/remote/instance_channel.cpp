#include "remote/instance_channel.h"

#include "net/websocket.h"

namespace veldrin::remote {

namespace {
util::Error NotYet() { return util::Error("instance channel: not available yet"); }
}  // namespace

std::string EncodeJoinFrame(const ChannelJoinFrame& frame) { return frame.channel; }
util::Result<ChannelJoinReply> DecodeJoinReply(std::string_view) { return util::Fail(NotYet()); }
std::string InstanceChannelURL(const std::string&, const std::string&) { return ""; }
util::Result<std::unique_ptr<net::WebSocket>> DialChannelURL(const util::Context&,
                                                             std::string_view) {
  return util::Fail(NotYet());
}
util::Result<std::unique_ptr<net::WebSocket>> OpenInstanceChannel(const util::Context&,
                                                                  const std::string&,
                                                                  std::string_view, JoinCheck) {
  return util::Fail(NotYet());
}

RPCClient::RPCClient(std::unique_ptr<net::WebSocket> conn, const RPCOptions& options)
    : conn_(std::move(conn)), options_(options) {}
RPCClient::~RPCClient() { Close(); }
util::Result<std::string> RPCClient::Call(std::string_view, const nlohmann::ordered_json&) {
  return util::Fail(NotYet());
}
util::Status RPCClient::Notify(std::string_view, const nlohmann::ordered_json&) {
  return util::Fail(NotYet());
}
void RPCClient::Close() {}
util::Status RPCClient::Write(std::string_view) { return util::Fail(NotYet()); }

util::Result<std::unique_ptr<RPCClient>> DialInstanceChannel(const util::Context&,
                                                             const std::string&,
                                                             const RPCOptions&) {
  return util::Fail(NotYet());
}

}  // namespace veldrin::remote
