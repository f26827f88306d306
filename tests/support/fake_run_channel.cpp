#include "support/fake_run_channel.h"

#include <mutex>

#include "realtime/protocol.h"
#include "sessions/names.h"

namespace veldrin::testing {
namespace {

namespace p = realtime::protocol;
using nlohmann::json;

std::string RunFrame(const char* type, const std::string& method, const json& params) {
  json payload = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) payload["params"] = params;
  return json{{"type", type}, {"payload", payload}}.dump();
}

// The payload of a client message, or null for what the model does not record.
json ClientPayload(const std::string& text) {
  const json frame = json::parse(text, nullptr, false);
  if (!frame.is_object() || !frame.contains("payload")) return nullptr;
  json payload = frame["payload"];
  if (!payload.is_object()) return nullptr;
  const std::string method = payload.value("method", "");
  if (method == p::kPingMethod || method == p::kPongMethod) return nullptr;
  return payload;
}

}  // namespace

struct FakeRunChannel::Impl {
  mutable std::mutex mu;
  RunChannelScript script;

  std::vector<std::string> Answer(const std::string& text) {
    const json payload = ClientPayload(text);
    if (payload.is_null() || payload.value("method", "") != p::kJoinMethod) return {};
    std::lock_guard lock(mu);
    if (!script.ack_join) return {};
    const json params = script.join_params.empty() ? json() : json::parse(script.join_params);
    std::vector<std::string> out = {RunFrame(p::kControlFrame, sessions::kRunJoinedMethod, params)};
    out.insert(out.end(), script.after_join.begin(), script.after_join.end());
    return out;
  }
};

FakeRunChannel::FakeRunChannel(FakePlatform& platform, RunChannelScript script)
    : impl_(std::make_shared<Impl>()), platform_(&platform) {
  impl_->script = std::move(script);
  std::weak_ptr<Impl> weak = impl_;
  FakeChannelOptions options;
  options.answer = [weak](const std::string& text) -> std::vector<std::string> {
    auto impl = weak.lock();
    return impl ? impl->Answer(text) : std::vector<std::string>{};
  };
  platform.Channel(sessions::kRunChannelPath, options);
}

FakeRunChannel::~FakeRunChannel() = default;

void FakeRunChannel::SetScript(RunChannelScript script) {
  std::lock_guard lock(impl_->mu);
  impl_->script = std::move(script);
}

std::vector<json> FakeRunChannel::Requests() const {
  std::vector<json> out;
  for (const RecordedFrame& frame : platform_->ChannelFrames()) {
    if (frame.close) continue;
    if (json payload = ClientPayload(frame.text); !payload.is_null()) {
      out.push_back(std::move(payload));
    }
  }
  return out;
}

std::vector<std::string> FakeRunChannel::Methods() const {
  std::vector<std::string> out;
  for (const json& request : Requests()) out.push_back(request.value("method", ""));
  return out;
}

std::string FakeRunChannel::Status(const std::string& status) {
  return RunFrame(p::kControlFrame, sessions::kRunStatusMethod,
                  {{sessions::kRunStatusKey, status}});
}

std::string FakeRunChannel::PromptDone() {
  return RunFrame(p::kControlFrame, sessions::kRunPromptDoneMethod, json());
}

std::string FakeRunChannel::Turn() {
  return RunFrame(p::kControlFrame, sessions::kRunTurnMethod, json::object());
}

std::string FakeRunChannel::Event(const json& update) {
  return RunFrame(p::kDataFrame, sessions::kRunEventMethod, {{"update", update}});
}

std::string FakeRunChannel::Chunk(const std::string& text) {
  return Event(
      {{sessions::kRunEventKindKey, sessions::kRunTextKind}, {"content", {{"text", text}}}});
}

}  // namespace veldrin::testing
