#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldrin::testing {

/// One scripted reply of a FakePlatform route.
struct FakeReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  /// A body of this many bytes ("x" repeated) in place of `body`, for replies past a limit.
  size_t body_size = 0;
  /// Waited (real time) before the reply goes out.
  std::chrono::milliseconds delay{0};
  /// Announces the whole body, sends half of it and closes the connection.
  bool truncate = false;
  /// Closes the connection without replying.
  bool drop = false;
};

/// A request as it reached the server.
struct RecordedRequest {
  std::string method;
  std::string target;  // the raw request target, escapes as sent
  std::string path;    // the target before "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string peer;  // the client's IP address

  /// The first value of the header (any letter case), empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// --- WebSocket channel ---------------------------------------------------------------------

/// An answer text that, in place of a message, closes the connection with status 1000.
inline constexpr const char* kCloseNormally = "\x01close-normally";

/// How a FakePlatform channel path answers WebSocket upgrades.
struct FakeChannelOptions {
  /// The Authorization value an upgrade must carry ("Bearer <token>"); others get 401. Empty:
  /// any.
  std::string bearer;
  /// The texts sent back for each text message the client sends, at once and in order
  /// (kCloseNormally closes the connection there).
  std::function<std::vector<std::string>(const std::string& message)> answer;
  /// Never answer the client's close message: the connection stays until the client drops it.
  bool hold_close = false;
};

/// A message a channel connection received, in arrival order across connections.
struct RecordedFrame {
  bool close = false;
  std::string text;  // a data message's text, or a close message's payload bytes
};

struct FakePlatformOptions {
  /// Serve HTTPS with a certificate for 127.0.0.1 and localhost from a CA made at start-up.
  bool tls = false;
  /// The subject alternative names of the server's certificate.
  std::string cert_names = "IP:127.0.0.1,DNS:localhost";
  /// Keep each request's body in the record; off for benchmarks that send more than memory should
  /// hold (handlers still see the body).
  bool keep_bodies = true;
};

/// A platform stand-in on 127.0.0.1 with a port of its own: it records every request and answers
/// from per-route scripts. Unrouted requests get 404.
class FakePlatform {
 public:
  explicit FakePlatform(FakePlatformOptions options = {});
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  /// Replies for `method` and `path` (the raw target before "?"), in order; the last repeats.
  void Route(const std::string& method, const std::string& path, std::vector<FakeReply> replies);

  /// A reply made from the request itself, for endpoints that answer with what they were sent
  /// (an authorization endpoint echoing the state). Takes precedence over scripted replies.
  void Handle(const std::string& method, const std::string& path,
              std::function<FakeReply(const RecordedRequest&)> handler);
  /// "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string base_url() const;
  int Port() const;
  /// The PEM file of the test CA (TLS only).
  std::string CAFile() const;

  std::vector<RecordedRequest> Requests() const;
  size_t Count(const std::string& method, const std::string& path) const;
  /// Connections accepted so far.
  size_t Connections() const;

  // --- WebSocket channel -------------------------------------------------------------------

  /// Accepts WebSocket upgrades on the path (the raw target before "?"); the upgrade request is
  /// recorded with the others.
  void Channel(const std::string& path, FakeChannelOptions options);
  /// Sends the text as one message on every open channel connection.
  void SendOnChannels(const std::string& text);
  /// Closes every open channel connection's socket without a close message.
  void DropChannels();
  /// Channel connections that are open now.
  size_t OpenChannels() const;
  /// Ping control messages received on every channel connection so far.
  size_t ChannelPings() const;
  /// Every message the channel connections received.
  std::vector<RecordedFrame> ChannelFrames() const;
  /// Waits (really, polling) until at least `count` messages have been received; false after the
  /// time-out.
  bool WaitForChannelFrames(size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  /// Waits until `count` channel connections are open; false after the time-out.
  bool WaitForOpenChannels(size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  /// Waits (really) until no channel connection is open; false after the timeout.
  bool WaitForNoOpenChannels(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A port on 127.0.0.1 where nothing listens, so a connection is refused.
int ClosedPort();

}  // namespace veldrin::testing
