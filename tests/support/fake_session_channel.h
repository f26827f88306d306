#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/channel_frames.h"
#include "support/fake_platform.h"

namespace veldrin::testing {

/// How the session channel answers.
struct SessionChannelScript {
  /// The join is acknowledged at once, with these params (JSON text; "" sends none).
  bool ack_join = true;
  std::string join_params = R"({"accepted":true})";
  /// The prompt is acknowledged at once.
  bool ack_prompt = true;
  /// Texts sent at once after the join's acknowledgement, and after the prompt's.
  std::vector<std::string> after_join;
  std::vector<std::string> after_prompt;
  /// The members of the answer to cancel, publish and outcome besides jsonrpc, method and id
  /// (a JSON object text, e.g. {"result":{"a":1}}); none: never answered.
  std::optional<std::string> answer = "{}";
};

/// A model of a session's realtime channels on a FakePlatform: the paths of sessions/names.h,
/// answered from a script; notifications made by the helpers below are sent from the test with
/// FakePlatform::SendOnChannels.
class FakeSessionChannel : public ScriptedChannel<SessionChannelScript> {
 public:
  explicit FakeSessionChannel(FakePlatform& platform, SessionChannelScript script = {});

  /// A "control" frame of the conversation's status notification.
  static std::string Status(const std::string& state);
  /// A "control" frame of the prompt's acknowledgement, for tests that send it late.
  static std::string PromptAccepted();
  /// A "data" frame of an update notification with this update object.
  static std::string Update(const nlohmann::json& update);
  /// A "data" frame with a text chunk.
  static std::string Chunk(const std::string& text);
};

}  // namespace veldrin::testing
