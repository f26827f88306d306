/*
 * Answers a client's session channel requests from one script, shared by the conversation path and
 * the call path. ScriptedChannel hands a request to AnswerRequest, which picks the reply by method
 * and returns the frames to send. The static helpers build frames without touching any state, so
 * tests can also send them on their own.
 */
#include "support/fake_session_channel.h"

#include "realtime/protocol.h"
#include "sessions/names.h"

namespace veldrin::testing {
namespace {

namespace p = realtime::protocol;
using nlohmann::json;

// A null result means the method has no scripted answer, and AnswerRequest then returns no frames.
const char* AnswerMethod(const std::string& method) {
  if (method == p::kCancelMethod) return sessions::kCancelAnswerMethod;
  if (method == p::kPublishMethod) return sessions::kPublishAnswerMethod;
  if (method == p::kOutcomeMethod) return sessions::kOutcomeAnswerMethod;
  return nullptr;
}

std::vector<std::string> AnswerRequest(const SessionChannelScript& script,
                                       const ChannelRequest& request) {
  if (request.method == p::kJoinMethod) {
    if (!script.ack_join) return {};
    return JoinAcknowledgement(sessions::kConversationJoinedMethod, script.join_params,
                               script.after_join);
  }
  if (request.method == p::kTextMethod) {
    if (!script.ack_prompt) return {};
    // The acknowledgement goes in first, so the client sees it before the after_prompt frames.
    std::vector<std::string> out = {FakeSessionChannel::PromptAccepted()};
    out.insert(out.end(), script.after_prompt.begin(), script.after_prompt.end());
    return out;
  }
  if (const char* answer = AnswerMethod(request.method); answer && script.answer) {
    // The text must be a JSON object, as malformed text makes parse throw. The three members are
    // set after parsing and so replace scripted ones of the same name: {"result":{"a":1}} for
    // request id 7 keeps its result and gains id 7.
    json payload = json::parse(*script.answer);
    payload["jsonrpc"] = "2.0";
    payload["method"] = answer;
    payload["id"] = request.id;
    return {ChannelFrame(p::kControlFrame, payload)};
  }
  return {};
}

}  // namespace

FakeSessionChannel::FakeSessionChannel(FakePlatform& platform, SessionChannelScript script)
    : ScriptedChannel(platform, {sessions::kConversationPath, sessions::kCallChannelPath},
                      std::move(script), AnswerRequest) {}

std::string FakeSessionChannel::Status(const std::string& state) {
  return ChannelNotification(p::kControlFrame, sessions::kConversationStatusMethod,
                             {{sessions::kConversationStatusKey, state}});
}

std::string FakeSessionChannel::PromptAccepted() {
  return ChannelNotification(p::kControlFrame, sessions::kPromptAcceptedMethod, json());
}

std::string FakeSessionChannel::Update(const json& update) {
  return ChannelNotification(p::kDataFrame, sessions::kConversationUpdateMethod,
                             {{"update", update}});
}

std::string FakeSessionChannel::Chunk(const std::string& text) {
  return Update(
      {{sessions::kUpdateKindKey, sessions::kTextChunkKind}, {"content", {{"text", text}}}});
}

}  // namespace veldrin::testing
