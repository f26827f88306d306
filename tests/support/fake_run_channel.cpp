/*
 * Plays the channel side of a run for tests. A join request passes through ScriptedChannel to
 * AnswerRequest, which returns the scripted acknowledgement and follow-up frames; other methods
 * get no frames. The static helpers just build frame texts, which a test sends itself or puts in
 * the script.
 */
#include "support/fake_run_channel.h"

#include "realtime/protocol.h"
#include "sessions/names.h"

namespace veldrin::testing {
namespace {

namespace p = realtime::protocol;
using nlohmann::json;

std::vector<std::string> AnswerRequest(const RunChannelScript& script,
                                       const ChannelRequest& request) {
  if (request.method != p::kJoinMethod || !script.ack_join) return {};
  return JoinAcknowledgement(sessions::kRunJoinedMethod, script.join_params, script.after_join);
}

}  // namespace

FakeRunChannel::FakeRunChannel(FakePlatform& platform, RunChannelScript script)
    : ScriptedChannel(platform, {sessions::kRunChannelPath}, std::move(script), AnswerRequest) {}

std::string FakeRunChannel::Status(const std::string& status) {
  return ChannelNotification(p::kControlFrame, sessions::kRunStatusMethod,
                             {{sessions::kRunStatusKey, status}});
}

std::string FakeRunChannel::PromptDone() {
  return ChannelNotification(p::kControlFrame, sessions::kRunPromptDoneMethod, json());
}

std::string FakeRunChannel::Turn() {
  return ChannelNotification(p::kControlFrame, sessions::kRunTurnMethod, json::object());
}

// The double braces make an object with one member; a single pair of braces would make a
// two-element array.
std::string FakeRunChannel::Event(const json& update) {
  return ChannelNotification(p::kDataFrame, sessions::kRunEventMethod, {{"update", update}});
}

// Chunk("hi") gives an update holding the text kind and "content":{"text":"hi"}.
std::string FakeRunChannel::Chunk(const std::string& text) {
  return Event(
      {{sessions::kRunEventKindKey, sessions::kRunTextKind}, {"content", {{"text", text}}}});
}

}  // namespace veldrin::testing
