#pragma once

// The sign-in flow's callback handler, apart from the flow only so that its rules are tested on
// their own: nothing but signin/oauth_flow.cpp and its tests includes this header.

#include <atomic>
#include <memory>
#include <string>

#include "net/callback_server.h"
#include "util/error.h"
#include "util/waiter.h"

namespace veldrin::signin {

class OAuthFlow;

/// The callback route's handler. It checks the state first, then an error reply, then the code;
/// a refused request is answered 400 in plain text and its error delivered, a good one gets the
/// success page before its code is delivered. Only the first result is delivered: a later
/// request is answered and delivers nothing, so it can never hold the shutdown up.
struct OAuthCallbackHandler {
  const OAuthFlow* flow;
  /// Receives the code, or the error of a refused reply.
  util::Waiter<util::Result<std::string>>* result;
  std::shared_ptr<std::atomic<bool>> delivered = std::make_shared<std::atomic<bool>>(false);

  void operator()(const net::CallbackRequest& request, net::CallbackResponder& responder) const;
};

}  // namespace veldrin::signin
