#include "support/fake_session_channel.h"

#include <mutex>

#include "realtime/protocol.h"
#include "sessions/names.h"

namespace veldrin::testing {
namespace {

namespace p = realtime::protocol;
using nlohmann::json;

std::string Frame(const char* type, const json& payload) {
  return json{{"type", type}, {"payload", payload}}.dump();
}

std::string Notification(const char* type, const std::string& method, const json& params) {
  json payload = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) payload["params"] = params;
  return Frame(type, payload);
}

std::optional<ChannelRequest> ParseRequest(const std::string& text) {
  const json frame = json::parse(text, nullptr, false);
  if (!frame.is_object() || !frame.contains("payload") || !frame["payload"].is_object()) {
    return std::nullopt;
  }
  const json& payload = frame["payload"];
  ChannelRequest out;
  out.method = payload.value("method", "");
  out.id = payload.value("id", json());
  out.params = payload.value("params", json());
  if (out.method == p::kPingMethod || out.method == p::kPongMethod) return std::nullopt;
  return out;
}

}  // namespace

struct FakeSessionChannel::Impl {
  mutable std::mutex mu;
  SessionChannelScript script;

  std::vector<std::string> Answer(const std::string& text) {
    const auto request = ParseRequest(text);
    if (!request) return {};
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    if (request->method == p::kJoinMethod) {
      if (!script.ack_join) return {};
      json params = script.join_params.empty() ? json() : json::parse(script.join_params);
      out.push_back(Notification(p::kControlFrame, sessions::kConversationJoinedMethod, params));
      out.insert(out.end(), script.after_join.begin(), script.after_join.end());
    } else if (request->method == p::kTextMethod) {
      if (!script.ack_prompt) return {};
      out.push_back(PromptAccepted());
      out.insert(out.end(), script.after_prompt.begin(), script.after_prompt.end());
    } else if (const char* answer = AnswerMethod(request->method); answer && script.answer) {
      json payload = json::parse(*script.answer);
      payload["jsonrpc"] = "2.0";
      payload["method"] = answer;
      payload["id"] = request->id;
      out.push_back(Frame(p::kControlFrame, payload));
    }
    return out;
  }

  static const char* AnswerMethod(const std::string& method) {
    if (method == p::kCancelMethod) return sessions::kCancelAnswerMethod;
    if (method == p::kPublishMethod) return sessions::kPublishAnswerMethod;
    if (method == p::kOutcomeMethod) return sessions::kOutcomeAnswerMethod;
    return nullptr;
  }
};

FakeSessionChannel::FakeSessionChannel(FakePlatform& platform, SessionChannelScript script)
    : impl_(std::make_shared<Impl>()), platform_(&platform) {
  impl_->script = std::move(script);
  std::weak_ptr<Impl> weak = impl_;
  FakeChannelOptions options;
  options.answer = [weak](const std::string& text) -> std::vector<std::string> {
    auto impl = weak.lock();
    if (!impl) return {};
    return impl->Answer(text);
  };
  platform.Channel(sessions::kConversationPath, options);
  platform.Channel(sessions::kCallChannelPath, options);
}

FakeSessionChannel::~FakeSessionChannel() = default;

void FakeSessionChannel::SetScript(SessionChannelScript script) {
  std::lock_guard lock(impl_->mu);
  impl_->script = std::move(script);
}

std::vector<ChannelRequest> FakeSessionChannel::Requests() const {
  std::vector<ChannelRequest> out;
  for (const RecordedFrame& frame : platform_->ChannelFrames()) {
    if (frame.close) continue;
    if (auto request = ParseRequest(frame.text)) out.push_back(std::move(*request));
  }
  return out;
}

std::vector<std::string> FakeSessionChannel::Methods() const {
  std::vector<std::string> out;
  for (const ChannelRequest& r : Requests()) out.push_back(r.method);
  return out;
}

std::string FakeSessionChannel::Status(const std::string& state) {
  return Notification(p::kControlFrame, sessions::kConversationStatusMethod,
                      {{sessions::kConversationStatusKey, state}});
}

std::string FakeSessionChannel::PromptAccepted() {
  return Notification(p::kControlFrame, sessions::kPromptAcceptedMethod, json());
}

std::string FakeSessionChannel::Update(const json& update) {
  return Notification(p::kDataFrame, sessions::kConversationUpdateMethod, {{"update", update}});
}

std::string FakeSessionChannel::Chunk(const std::string& text) {
  return Update(
      {{sessions::kUpdateKindKey, sessions::kTextChunkKind}, {"content", {{"text", text}}}});
}

}  // namespace veldrin::testing
