#pragma once

#include <functional>
#include <string>

#include "cli/command.h"
#include "realtime/channel_client.h"
#include "realtime/messages.h"
#include "sessions/conversation.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::sessions {

/// One request of a single-request command, made on the joined client.
struct BuiltCall {
  realtime::ChannelFrame request;
  std::string request_id;  // "cli-N", as put into the request
  std::string answer_method;
};
using CallBuilder = std::function<BuiltCall(realtime::ChannelClient& client)>;

/// Opens the call channel, joins the session, sends the built request and waits for its answer;
/// leaves only after an answer and closes on every path. An answer that carries an error and no
/// result fails with the error's code and message.
util::Result<realtime::JsonRpcMessage> CallRealtimeMethod(const util::Context& ctx,
                                                          const RealtimeIo& rt,
                                                          const std::string& session_id,
                                                          const CallBuilder& build);

CallBuilder BuildCancelCall(const std::string& session_id);
CallBuilder BuildPublishCall(const std::string& session_id);
CallBuilder BuildOutcomeCall(const std::string& session_id, const std::string& subject_id,
                             const std::string& outcome);

/// `session cancel <id>`: the answer's result as one compact JSON line, or a fixed line; the
/// output mode is not consulted.
util::Status RunSessionCancel(const util::Context& ctx, const RealtimeIo& rt,
                              const std::string& session_id);
/// `session publish <id>`: as cancel, with the publish request.
util::Status RunSessionPublish(const util::Context& ctx, const RealtimeIo& rt,
                               const std::string& session_id);
/// `session outcome <id> <subject> <outcome>`: a fixed line once answered.
util::Status RunSessionOutcome(const util::Context& ctx, const RealtimeIo& rt,
                               const std::string& session_id, const std::string& subject_id,
                               const std::string& outcome);

}  // namespace veldrin::sessions
