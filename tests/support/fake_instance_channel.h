#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace veldrin::testing {

/// A model of the platform's instance channel on a FakePlatform: the ticket route (a fresh
/// ticket per request: "ticket-1", "ticket-2", …) and the channel path of each added instance.
/// The first message of a connection must be the join frame; it is answered with the join reply.
/// JSON-RPC messages after it go to the handler of their method; a method without a handler is
/// not answered. Every message is still recorded by the platform (ChannelFrames).
class FakeInstanceChannel {
 public:
  /// What a handler sends back for one message: texts, in order. The text kCloseNormally closes
  /// the connection with status 1000 at that place.
  using Handler = std::function<std::vector<std::string>(const nlohmann::json& message)>;

  explicit FakeInstanceChannel(FakePlatform& platform);
  ~FakeInstanceChannel();
  FakeInstanceChannel(const FakeInstanceChannel&) = delete;
  FakeInstanceChannel& operator=(const FakeInstanceChannel&) = delete;

  /// Serves the instance's channel path (the id escaped as one segment).
  void AddInstance(const std::string& instance_id);
  /// The reply to every join frame; {"type":"joined"} by default.
  void JoinReply(std::string text);
  /// Answers messages of `method` (requests and notifications alike); replaces an earlier one.
  void Handle(const std::string& method, Handler handler);
  /// Answers a request of `method` with this result.
  void Answer(const std::string& method, const nlohmann::json& result);

  /// A remote terminal on the exec and shell channels: "terminal/open" answers a terminal id,
  /// and each "terminal/input" is handed to `run` with the typed text; its texts are sent back
  /// as "terminal/output" notifications, in order (kCloseNormally and texts that start with "{"
  /// are sent as they are).
  void Terminal(std::function<std::vector<std::string>(const std::string& typed)> run);

  /// The tickets handed out, in order.
  std::vector<std::string> Tickets() const;
  /// The `ticket` query parameter of each channel upgrade, in order (as sent, escapes kept).
  std::vector<std::string> DialedTickets() const;
  /// The channel name of each join frame, in order.
  std::vector<std::string> Joins() const;
  /// The JSON-RPC messages received after the joins (parsed), in arrival order.
  std::vector<nlohmann::json> Messages() const;

  /// Response texts for handlers.
  static std::string Result(const nlohmann::json& id, const nlohmann::json& result);
  static std::string Error(const nlohmann::json& id, int code, const std::string& message);
  static std::string Notification(const std::string& method, const nlohmann::json& params);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  FakePlatform* platform_ = nullptr;
};

}  // namespace veldrin::testing
