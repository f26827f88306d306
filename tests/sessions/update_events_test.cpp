/*
 * Checks how messages from a session channel become printed text and signals. Each case builds a
 * frame, wraps it in ParsedMessage and hands it to one of two functions. PrintUpdateEvent splits
 * its output over two streams, chunk text on the first and bracketed status lines on the second,
 * and both are compared, so text in the wrong stream fails. WatchConversationStatus reports
 * through the done channel of a ConversationSignals, which the tests read with TryTake.
 */
#include "sessions/update_events.h"

#include <gtest/gtest.h>

#include <sstream>

#include "parsed_message.h"
#include "sessions/names.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_session_channel.h"

namespace veldrin::sessions {
namespace {

using nlohmann::json;
using testing::ChannelFrame;
using testing::FakeSessionChannel;

// Gives only the inner update object, without method or params. The "another method" case wraps
// this valid chunk under a different method name, so it stays silent because of the method alone.
json TextChunkUpdate(const std::string& text) {
  return {{kUpdateKindKey, kTextChunkKind}, {"content", {{"text", text}}}};
}

TEST(PrintUpdateEvent, ShowsEachKindAndIgnoresEverythingElse) {
  const std::string label = kUpdateLabelKey;
  const std::string detail = kUpdateDetailKey;
  const std::string kind = kUpdateKindKey;
  // Empty out and err mean that the frame is ignored. The space after the bracket is written even
  // when nothing follows it: label "Read a.txt" without a status gives "[Read a.txt] " and a
  // newline. An empty or missing label drops the whole line, status included. Kinds are matched by
  // exact case, and a trigger prints for kTriggerStatus but not for "running".
  const struct {
    const char* name;
    std::string frame;
    std::string out;
    std::string err;
  } cases[] = {
      {"a text chunk as it came", FakeSessionChannel::Chunk("two words\n"), "two words\n", ""},
      {"an empty text", FakeSessionChannel::Chunk(""), "", ""},
      {"a text that is a number",
       FakeSessionChannel::Update({{kind, kTextChunkKind}, {"content", {{"text", 5}}}}), "", ""},
      {"content that is no object",
       FakeSessionChannel::Update({{kind, kTextChunkKind}, {"content", "hi"}}), "", ""},
      {"a label with its status",
       FakeSessionChannel::Update({{kind, kLabelKind}, {label, "Read a.txt"}, {"status", "done"}}),
       "", "[Read a.txt] done\n"},
      {"a label without a status",
       FakeSessionChannel::Update({{kind, kLabelKind}, {label, "Read a.txt"}}), "",
       "[Read a.txt] \n"},
      {"an empty label with a status",
       FakeSessionChannel::Update({{kind, kLabelKind}, {label, ""}, {"status", "done"}}), "", ""},
      {"a missing label", FakeSessionChannel::Update({{kind, kLabelKind}, {"status", "done"}}), "",
       ""},
      {"a trigger with its detail",
       FakeSessionChannel::Update(
           {{kind, kTriggerKind}, {"status", kTriggerStatus}, {detail, "exit 2"}}),
       "", std::string("[") + kTriggerStatus + "] exit 2\n"},
      {"a trigger without a detail",
       FakeSessionChannel::Update({{kind, kTriggerKind}, {"status", kTriggerStatus}}), "",
       std::string("[") + kTriggerStatus + "] \n"},
      {"a trigger of another status",
       FakeSessionChannel::Update({{kind, kTriggerKind}, {"status", "running"}, {detail, "x"}}), "",
       ""},
      {"a kind in another case",
       FakeSessionChannel::Update(
           {{kind, "AGENT_MESSAGE_CHUNK"}, {"content", {{"text", "hidden"}}}}),
       "", ""},
      {"another kind", FakeSessionChannel::Update({{kind, "plan"}, {"content", {{"text", "x"}}}}),
       "", ""},
      {"no kind", FakeSessionChannel::Update({{"content", {{"text", "x"}}}}), "", ""},
      {"another method",
       ChannelFrame("data",
                    {{"method", "session.other"}, {"params", {{"update", TextChunkUpdate("x")}}}}),
       "", ""},
      {"no params", ChannelFrame("data", {{"method", kConversationUpdateMethod}}), "", ""},
      {"an update that is no object",
       ChannelFrame("data", {{"method", kConversationUpdateMethod}, {"params", {{"update", "x"}}}}),
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New streams for each case, so that text from an earlier frame can't satisfy or spoil a later
    // comparison.
    std::ostringstream out, err;
    PrintUpdateEvent(ParsedMessage(c.frame), out, err);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
}

// A chunk may end in the middle of a word: "Hel" and "lo" must give "Hello". A newline or space
// added per call would break the text, so the printer writes just what the chunk holds.
TEST(PrintUpdateEvent, ConsecutiveChunksJoinWithoutASeparator) {
  std::ostringstream out, err;
  for (const char* chunk : {"Hel", "lo", " world"}) {
    PrintUpdateEvent(ParsedMessage(FakeSessionChannel::Chunk(chunk)), out, err);
  }
  EXPECT_EQ(out.str(), "Hello world");
  EXPECT_EQ(err.str(), "");
}

// One of these tests changes settings::Settings(), which outlives a single test body, so they
// share a fixture instead of being plain tests.
class WatchConversationStatusTest : public testing::CleanEnvTest {};

TEST_F(WatchConversationStatusTest, RaisesDoneOnlyAfterAcceptanceOnIdleOrTheEndStatus) {
  // Carries the same "idle" text as a conversation report but under the agent's method, so this
  // case fails if the watcher looks at the status without the method.
  const std::string agent_status =
      ChannelFrame("control", {{"method", kAgentStatusMethod}, {"params", {{"status", "idle"}}}});
  const std::string no_params = ChannelFrame("control", {{"method", kConversationStatusMethod}});
  // The signal needs both halves: accepted already set when the report arrives, and a status that
  // is exactly "idle" or kConversationEndStatus. "Idle" with a capital doesn't count.
  const struct {
    const char* name;
    bool accepted;
    std::string frame;
    bool done;
  } cases[] = {
      {"idle after acceptance", true, FakeSessionChannel::Status("idle"), true},
      {"the end status after acceptance", true, FakeSessionChannel::Status(kConversationEndStatus),
       true},
      {"idle before acceptance", false, FakeSessionChannel::Status("idle"), false},
      {"running after acceptance", true, FakeSessionChannel::Status("running"), false},
      {"Idle in another case", true, FakeSessionChannel::Status("Idle"), false},
      {"no params", true, no_params, false},
      {"the agent's idle", true, agent_status, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConversationSignals signals;
    signals.accepted = c.accepted;
    WatchConversationStatus(ParsedMessage(c.frame), signals);
    // TryTake gives an empty optional when nothing was raised, so has_value tells whether this one
    // report raised the signal.
    EXPECT_EQ(signals.done.TryTake().has_value(), c.done);
  }
}

TEST_F(WatchConversationStatusTest, TwoIdleReportsRaiseOneSignal) {
  ConversationSignals signals;
  signals.accepted = true;
  WatchConversationStatus(ParsedMessage(FakeSessionChannel::Status("idle")), signals);
  WatchConversationStatus(ParsedMessage(FakeSessionChannel::Status("idle")), signals);
  // Both reports arrive before the first take. That take must yield kFinished and the next one
  // nothing, so the second report may not queue another signal.
  EXPECT_EQ(signals.done.TryTake(), ChannelEnd::kFinished);
  EXPECT_FALSE(signals.done.TryTake());
}

TEST_F(WatchConversationStatusTest, WritesDebugLinesOnlyWithTheDebugLogOn) {
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    settings::Settings().debug = debug;
    ConversationSignals signals;
    ::testing::internal::CaptureStderr();
    WatchConversationStatus(ParsedMessage(FakeSessionChannel::Status("busy")), signals);
    // The watcher gets no stream to write to, so its debug line is caught from the process's
    // standard error. GoogleTest allows one such capture at a time, so it has to end here before
    // the next round starts another.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, debug ? "[veldrin debug] session: status busy\n" : "");
  }
}

}  // namespace
}  // namespace veldrin::sessions
