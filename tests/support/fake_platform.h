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

struct FakePlatformOptions {
  /// Serve HTTPS with a certificate for 127.0.0.1 and localhost from a CA made at start-up.
  bool tls = false;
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A port on 127.0.0.1 where nothing listens, so a connection is refused.
int ClosedPort();

}  // namespace veldrin::testing
