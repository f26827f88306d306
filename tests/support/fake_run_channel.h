#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/channel_frames.h"
#include "support/fake_platform.h"

namespace veldrin::testing {

/// How the run channel answers a join.
struct RunChannelScript {
  /// The join is acknowledged at once, with these params (a JSON text; "" sends none).
  bool ack_join = true;
  std::string join_params = R"({"ok":true})";
  /// Frames sent at once after the acknowledgement.
  std::vector<std::string> after_join;
};

/// A model of the run channel of sessions/names.h on a FakePlatform: it acknowledges joins from
/// its script; tests send the session's notifications and events, made by the helpers below, with
/// FakePlatform::SendOnChannels.
class FakeRunChannel : public ScriptedChannel<RunChannelScript> {
 public:
  explicit FakeRunChannel(FakePlatform& platform, RunChannelScript script = {});

  /// "control" frames: a status notification, the end of the first prompt, a turn's start.
  static std::string Status(const std::string& status);
  static std::string PromptDone();
  static std::string Turn();
  /// "data" frames: an event with this update object, and a text chunk.
  static std::string Event(const nlohmann::json& update);
  static std::string Chunk(const std::string& text);
};

}  // namespace veldrin::testing
