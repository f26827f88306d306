#include "sessions/realtime_call.h"

#include <fmt/format.h>

#include <functional>

#include "realtime/channel_client.h"
#include "realtime/messages.h"
#include "sessions/event_fields.h"
#include "sessions/names.h"
#include "util/json_writer.h"

namespace veldrin::sessions {
namespace {

// The answer's result as one compact line, or `fallback` when it has none.
util::Status PrintAnswer(const SessionIo& io, const realtime::JsonRpcMessage& answer,
                         const char* fallback) {
  if (!answer.result) {
    *io.out << fallback << "\n";
    return {};
  }
  VELDRIN_TRY_ASSIGN(const std::string line, util::EncodeJSON(*answer.result));
  *io.out << line << "\n";
  return {};
}

// One request of a single-request command, made on the joined client.
struct BuiltCall {
  realtime::ChannelFrame request;
  std::string answer_method;
};
using CallBuilder = std::function<BuiltCall(realtime::ChannelClient& client)>;

// Opens the call channel, joins the session, sends the built request and waits for its answer;
// leaves only after an answer and closes on every path. An answer that carries an error and no
// result fails with the error's code and message.
util::Result<realtime::JsonRpcMessage> CallRealtimeMethod(const util::Context& ctx,
                                                          const RealtimeIo& rt,
                                                          const std::string& session_id,
                                                          const CallBuilder& build) {
  VELDRIN_TRY_ASSIGN(const std::string url, SessionChannelURL(kCallChannelPath));
  auto dialed = realtime::DialChannel(ctx, url, rt.timings.channel);
  if (!dialed) return util::Wrap(dialed.error(), "connect to the session's channel");
  realtime::ChannelClient& client = **dialed;
  if (auto joined = JoinRealtimeSession(client, session_id, rt.timings.join_ack); !joined) {
    return util::Wrap(joined.error(), "join the session");
  }
  BuiltCall call = build(client);
  realtime::Expectation answer = client.ExpectMethod(call.answer_method);
  VELDRIN_TRY(client.SendNotification(call.request));
  VELDRIN_TRY_ASSIGN(realtime::JsonRpcMessage message, client.Wait(answer, rt.timings.answer));
  (void)client.SendNotification(realtime::NewLeaveRequest(session_id, NextRequestID(client)));
  if (message.error && !message.result) {
    return util::Failf("the platform answered with error {}: {}", message.error->code,
                       message.error->message);
  }
  return message;
}

CallBuilder BuildCancelCall(const std::string& session_id) {
  return [session_id](realtime::ChannelClient& client) {
    std::string id = NextRequestID(client);
    return BuiltCall{realtime::NewCancelRequest(session_id, id), kCancelAnswerMethod};
  };
}

CallBuilder BuildPublishCall(const std::string& session_id) {
  return [session_id](realtime::ChannelClient& client) {
    std::string id = NextRequestID(client);
    return BuiltCall{realtime::NewPublishRequest(session_id, id, "", std::nullopt),
                     kPublishAnswerMethod};
  };
}

CallBuilder BuildOutcomeCall(const std::string& session_id, const std::string& subject_id,
                             const std::string& outcome) {
  return [=](realtime::ChannelClient& client) {
    std::string id = NextRequestID(client);
    realtime::OutcomeReport report;
    report.session_id = session_id;
    report.subject_id = subject_id;
    report.outcome = outcome;
    return BuiltCall{realtime::NewOutcomeRequest(report, id), kOutcomeAnswerMethod};
  };
}

}  // namespace

util::Status RunSessionCancel(const util::Context& ctx, const RealtimeIo& rt,
                              const std::string& session_id) {
  auto answer = CallRealtimeMethod(ctx, rt, session_id, BuildCancelCall(session_id));
  if (!answer) return util::Wrap(answer.error(), "cancel the session");
  return PrintAnswer(rt.io, *answer, "Cancel request sent.");
}

util::Status RunSessionPublish(const util::Context& ctx, const RealtimeIo& rt,
                               const std::string& session_id) {
  auto answer = CallRealtimeMethod(ctx, rt, session_id, BuildPublishCall(session_id));
  if (!answer) return util::Wrap(answer.error(), "publish the session");
  return PrintAnswer(rt.io, *answer, "Publish request sent.");
}

util::Status RunSessionOutcome(const util::Context& ctx, const RealtimeIo& rt,
                               const std::string& session_id, const std::string& subject_id,
                               const std::string& outcome) {
  auto answer =
      CallRealtimeMethod(ctx, rt, session_id, BuildOutcomeCall(session_id, subject_id, outcome));
  if (!answer) return util::Wrap(answer.error(), "report the outcome");
  *rt.io.out << "Outcome sent.\n";
  return {};
}

}  // namespace veldrin::sessions
