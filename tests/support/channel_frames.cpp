/*
 * Builds the JSON texts a fake channel sends and reads back the ones a client sent. Outgoing texts
 * nest a JSON-RPC notification as the payload of a typed frame. Incoming texts go through one
 * parser, which drops whatever is not a request worth checking.
 */
#include "support/channel_frames.h"

#include "realtime/protocol.h"

namespace veldrin::testing {

namespace p = realtime::protocol;
using nlohmann::json;

std::string ChannelFrame(const char* type, const json& payload) {
  return json{{"type", type}, {"payload", payload}}.dump();
}

std::string ChannelNotification(const char* type, const std::string& method, const json& params) {
  json payload = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) payload["params"] = params;
  return ChannelFrame(type, payload);
}

std::vector<std::string> JoinAcknowledgement(const char* joined_method,
                                             const std::string& params_text,
                                             const std::vector<std::string>& after) {
  // Empty text gives a null json, which ChannelNotification leaves out, while "{}" sends an empty
  // params object. Malformed text throws here.
  const json params = params_text.empty() ? json() : json::parse(params_text);
  std::vector<std::string> out = {ChannelNotification(p::kControlFrame, joined_method, params)};
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

std::optional<ChannelRequest> ParseChannelRequest(const std::string& text) {
  // With exceptions off, bad JSON yields a discarded value that fails is_object() below. The
  // contains() test must come before the indexing, because operator[] on a const object requires
  // the key to exist.
  const json frame = json::parse(text, nullptr, false);
  if (!frame.is_object() || !frame.contains("payload") || !frame["payload"].is_object()) {
    return std::nullopt;
  }
  const json& payload = frame["payload"];
  ChannelRequest out;
  out.method = payload.value("method", "");
  out.id = payload.value("id", json());
  out.params = payload.value("params", json());
  out.payload = payload;
  if (out.method == p::kPingMethod || out.method == p::kPongMethod) return std::nullopt;
  return out;
}

std::vector<ChannelRequest> ReceivedChannelRequests(const FakePlatform& platform) {
  std::vector<ChannelRequest> out;
  for (const RecordedFrame& frame : platform.ChannelFrames()) {
    if (frame.close) continue;
    if (auto request = ParseChannelRequest(frame.text)) out.push_back(std::move(*request));
  }
  return out;
}

}  // namespace veldrin::testing
