#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace veldrin::testing {

/// One request the client sent on a channel.
struct ChannelRequest {
  std::string method;
  nlohmann::json id;
  nlohmann::json params;  // null when absent
  /// The whole payload, as the client wrote it.
  nlohmann::json payload;
};

/// A frame of this type ("control", "data") around a payload.
std::string ChannelFrame(const char* type, const nlohmann::json& payload);
/// A frame of this type around a JSON-RPC notification; null params are left out.
std::string ChannelNotification(const char* type, const std::string& method,
                                const nlohmann::json& params);
/// The acknowledgement of a join, with params from a JSON text ("" sends none), then `after`.
std::vector<std::string> JoinAcknowledgement(const char* joined_method,
                                             const std::string& params_text,
                                             const std::vector<std::string>& after);

/// The request of a client message; none for pings, pongs and texts without a payload object.
std::optional<ChannelRequest> ParseChannelRequest(const std::string& text);
/// The requests the platform received on its channels, in order; close messages left out.
std::vector<ChannelRequest> ReceivedChannelRequests(const FakePlatform& platform);

/// A channel model's answering and reading back: the platform serves `paths` and answers each
/// request of the client with what `answer` makes of it and of the script in force. The platform
/// may outlive the model: a request that comes after it is gone gets no answer.
template <class Script>
class ScriptedChannel {
 public:
  /// The frames sent back at once to one request; none for no answer.
  using Answer = std::vector<std::string> (*)(const Script& script, const ChannelRequest& request);

  ScriptedChannel(FakePlatform& platform, std::initializer_list<const char*> paths, Script script,
                  Answer answer)
      : state_(std::make_shared<State>()), platform_(&platform) {
    state_->script = std::move(script);
    std::weak_ptr<State> weak = state_;
    FakeChannelOptions options;
    options.answer = [weak, answer](const std::string& text) -> std::vector<std::string> {
      const auto state = weak.lock();
      if (!state) return {};
      const auto request = ParseChannelRequest(text);
      if (!request) return {};
      std::lock_guard lock(state->mu);
      return answer(state->script, *request);
    };
    for (const char* path : paths) platform.Channel(path, options);
  }
  ScriptedChannel(const ScriptedChannel&) = delete;
  ScriptedChannel& operator=(const ScriptedChannel&) = delete;

  void SetScript(Script script) {
    std::lock_guard lock(state_->mu);
    state_->script = std::move(script);
  }

  /// The requests received, in order: pings, pongs and close messages left out.
  std::vector<ChannelRequest> Requests() const { return ReceivedChannelRequests(*platform_); }
  std::vector<std::string> Methods() const {
    std::vector<std::string> out;
    for (const ChannelRequest& r : Requests()) out.push_back(r.method);
    return out;
  }

 private:
  struct State {
    std::mutex mu;
    Script script;
  };
  std::shared_ptr<State> state_;
  FakePlatform* platform_ = nullptr;
};

}  // namespace veldrin::testing
