#pragma once

#include <functional>
#include <memory>
#include <string>

#include "util/error.h"

namespace veldrin::net {

/// One request that reached the callback server.
struct CallbackRequest {
  std::string method;
  /// The request target as sent: the path and, after "?", the query.
  std::string target;
};

/// Answers one request. The first Send writes the whole answer and flushes it to the peer; later
/// calls are refused.
class CallbackResponder {
 public:
  virtual ~CallbackResponder() = default;
  virtual util::Status Send(int status, const std::string& content_type,
                            const std::string& body) = 0;
};

using CallbackHandler = std::function<void(const CallbackRequest&, CallbackResponder&)>;

/// A bound TCP listener, not yet serving.
class CallbackListener {
 public:
  /// Listens on "tcp" at host:port; port 0 takes a free port. The listener error comes back as
  /// the system gave it.
  static util::Result<CallbackListener> Listen(const std::string& host, int port);

  CallbackListener(CallbackListener&&) noexcept;
  CallbackListener& operator=(CallbackListener&&) noexcept;
  ~CallbackListener();

  /// The port actually bound.
  int Port() const;

 private:
  friend class CallbackServer;
  struct Impl;
  explicit CallbackListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// A small HTTP/1.1 server with one route: requests whose path is exactly the route's path go to
/// the handler, every other path is answered 404. One task accepts; each connection gets a task of
/// its own and carries one request. The server has no time-outs of its own beyond a guard against
/// peers that stall.
class CallbackServer {
 public:
  /// Starts serving on the listener in the background and returns at once.
  static std::unique_ptr<CallbackServer> Start(CallbackListener listener, std::string path,
                                               CallbackHandler handler);
  /// Shuts down first.
  ~CallbackServer();
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  /// Graceful: stops accepting, closes the listener, drops connections that have not sent a whole
  /// request, and waits for the requests being handled. Repeated calls are harmless.
  void Shutdown();

 private:
  struct Impl;
  CallbackServer();
  std::unique_ptr<Impl> impl_;
};

}  // namespace veldrin::net
