/*
 * Runs whole prompt exchanges against a scripted session channel and checks three things: the
 * requests the platform received, the text on the output and error streams, and the waits recorded
 * by a fake clock. A test sets the script or a helper thread first, then makes a blocking call and
 * inspects what was recorded. Runs without waiting use the clock that passes waits at once. Runs
 * whose answer must arrive during the wait use the standing clock, with the helper thread sending
 * frames or firing interrupts. Recorded requests pile up within one test, so tests that loop over
 * cases count from where the previous case ended.
 */
#include "sessions/conversation.h"

#include <gtest/gtest.h>

#include "realtime_fixture.h"
#include "settings/settings.h"
#include "support/fake_storage.h"

namespace veldrin::sessions {
namespace {

using nlohmann::json;
using testing::ChannelRequest;
using testing::FakeSessionChannel;
using testing::SessionChannelScript;
using namespace std::chrono_literals;

// Goes to the error stream between the join line and the closing notice in every run that waits. A
// run without waiting prints "Prompt sent." in its place.
const std::string kWaiting =
    "Waiting for the session's answer (Ctrl+C stops waiting; the session goes on)...\n";

class ConversationTest : public RealtimeTest {
 protected:
  // Fixes the session id to "s1" and hands the status back unchecked, because several tests expect
  // a failure. The call blocks until the exchange is over, so any helper thread has to be started
  // before it.
  util::Status Converse(const RealtimeIo& rt, bool no_wait,
                        const std::vector<instances::UploadedFile>& files = {},
                        const std::string& text = "hello") {
    return RunRealtimeConversation(util::Context(), rt, "s1", text, files, no_wait);
  }

  // Looks through all recorded frames, so it tells that a close frame arrived but not which run of
  // a looping test sent it.
  bool SawClose() const {
    for (const auto& f : platform_.ChannelFrames()) {
      if (f.close) return true;
    }
    return false;
  }
};

// Pins the complete wire exchange of a run that does not wait, from the first request to the
// printed summary.
TEST_F(ConversationTest, NoWaitSendsJoinPromptAndLeaveWithTheirIdsAndPrintsTheSummary) {
  const std::vector<instances::UploadedFile> files = {{"store/1", "a.txt", "text/plain"},
                                                      {"store/2", "b.png", "image/png"}};
  ASSERT_TRUE(Converse(Rt(), /*no_wait=*/true, files, "look at these"));

  // The ids count up in sending order from cli-1, so a further request slipped in anywhere would
  // shift the ones after it.
  const std::vector<ChannelRequest> sent = channel_.Requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method, "join");
  EXPECT_EQ(sent[0].id, "cli-1");
  EXPECT_EQ(sent[0].params, json({{"client", kConversationClientValue}, {"sessionId", "s1"}}));
  EXPECT_EQ(sent[1].method, "session.prompt");
  EXPECT_EQ(sent[1].id, "cli-2");
  // Each part carries only the file's name and its storage key, as ossId; the content type given
  // in the list above is not sent. Parts keep the order of the files.
  EXPECT_EQ(sent[1].params, json({{"parts",
                                   {{{"name", "a.txt"}, {"ossId", "store/1"}},
                                    {{"name", "b.png"}, {"ossId", "store/2"}}}},
                                  {"sessionId", "s1"},
                                  {"text", "look at these"}}));
  EXPECT_EQ(sent[2].method, "leave");
  EXPECT_EQ(sent[2].id, "cli-3");
  EXPECT_EQ(sent[2].params, json({{"sessionId", "s1"}}));
  EXPECT_EQ(out_.str(), std::string("{\n  \"message\": \"") + kSummaryMessage +
                            "\",\n  \"session_id\": \"s1\",\n  \"status\": \"sent\"\n}\n");
  EXPECT_EQ(err_.str(), "Joined session s1.\nPrompt sent.\n");
  // The only sleep of such a run is one of 100ms. The fixture's clock passes it at once, so it
  // costs the test no real time.
  EXPECT_EQ(clock_.Sleeps(), std::vector<util::Duration>{100ms});
  // The interrupt subscription must not outlive the call, or a later interrupt would reach an
  // exchange that has ended.
  EXPECT_EQ(interrupts_.Subscribers(), 0u);
}

TEST_F(ConversationTest, TheNoWaitSummaryIsAGenericObjectInEveryOutputMode) {
  // The table form pads each key to the longest one plus two spaces: SESSION_ID has 10 letters, so
  // values start after 12 characters, and STATUS gets 6 spaces.
  const struct {
    const char* mode;
    std::string want;
  } cases[] = {
      {"table",
       std::string("MESSAGE     ") + kSummaryMessage + "\nSESSION_ID  s1\nSTATUS      sent\n"},
      {"jsonl", std::string(R"({"message":")") + kSummaryMessage +
                    R"(","session_id":"s1","status":"sent"})" + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    settings::Settings().output_mode = c.mode;
    // The stream keeps earlier output, so it is emptied before each case to compare one summary
    // alone.
    out_.str("");
    ASSERT_TRUE(Converse(Rt(), true));
    EXPECT_EQ(out_.str(), c.want);
  }
}

TEST_F(ConversationTest, APromptWithoutFilesHasNoPartsAndAnEmptyTextGoesAsItIs) {
  ASSERT_TRUE(Converse(Rt(), true, {}, ""));
  const std::vector<ChannelRequest> sent = channel_.Requests();
  ASSERT_GE(sent.size(), 2u);
  // Comparing the whole object also proves that "parts" is absent, not sent as an empty list. The
  // empty text is still sent as a field.
  EXPECT_EQ(sent[1].params, json({{"sessionId", "s1"}, {"text", ""}}));
}

// Only the JSON boolean false refuses. A missing flag, missing params or the text "false" all
// count as joined, so a lenient conversion of the flag to a boolean would break the "a text" case.
TEST_F(ConversationTest, TheJoinIsRefusedOnlyByAFalseAcceptedFlag) {
  const struct {
    const char* name;
    std::string params;
    bool joined;
  } cases[] = {
      {"false", R"({"accepted":false})", false},
      {"true", R"({"accepted":true})", true},
      {"missing", R"({"other":1})", true},
      {"a text", R"({"accepted":"false"})", true},
      {"no params", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionChannelScript script;
    script.join_params = c.params;
    channel_.SetScript(script);
    // Requests accumulate over the cases, so only the growth counts: 3 for join, prompt and leave,
    // or 1 when the join is refused.
    const size_t before = channel_.Requests().size();
    const util::Status got = Converse(Rt(), true);
    const std::vector<ChannelRequest> sent = channel_.Requests();
    if (c.joined) {
      EXPECT_TRUE(got) << got.error().Text();
      EXPECT_EQ(sent.size() - before, 3u);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text(), "join the session: the session refused the join");
      EXPECT_EQ(sent.size() - before, 1u);
      // After a refusal there is no session to leave, so no leave is sent, but the channel is
      // still closed.
      EXPECT_TRUE(SawClose());
    }
  }
}

// A lost join acknowledgement is reported behind "join the session:", a lost prompt
// acknowledgement without that prefix. Both name the awaited method and the limit, so the error
// tells which step stalled.
TEST_F(ConversationTest, MissingAcknowledgementsFailBehindTheirContextWithNothingOnStandardOutput) {
  const struct {
    const char* name;
    bool ack_join;
    bool ack_prompt;
    std::string error;
  } cases[] = {
      {"no join acknowledgement", false, true,
       "join the session: wait for the join to be acknowledged: timed out after 200ms waiting "
       "for \"session.joined\""},
      {"no prompt acknowledgement", true, false,
       "wait for the prompt to be accepted: timed out after 200ms waiting for "
       "\"session.prompt.accepted\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionChannelScript script;
    script.ack_join = c.ack_join;
    script.ack_prompt = c.ack_prompt;
    channel_.SetScript(script);
    RealtimeIo rt = Rt();
    // Replaces the fixture's five seconds; this value also appears in the expected error as
    // "200ms".
    rt.timings.join_ack = 200ms;
    rt.timings.prompt_ack = 200ms;
    const util::Status got = Converse(rt, false);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), c.error);
    EXPECT_EQ(out_.str(), "");
    EXPECT_TRUE(SawClose());
    // Neither failure sends a leave, not even the second, where the join had been acknowledged.
    // The close frame alone ends the exchange.
    for (const std::string& method : channel_.Methods()) EXPECT_NE(method, "leave");
  }
}

// "running" must not end the wait, and the second "idle" must not add a second notice or a second
// leave. The chunks join as "Hello" with no newline added.
TEST_F(ConversationTest, StreamsTheAnswerUntilIdleThenLeaves) {
  WhenWaiting([this] {
    platform_.SendOnChannels(FakeSessionChannel::Chunk("Hel"));
    platform_.SendOnChannels(FakeSessionChannel::Chunk("lo"));
    platform_.SendOnChannels(FakeSessionChannel::Status("running"));
    platform_.SendOnChannels(FakeSessionChannel::Status("idle"));
    platform_.SendOnChannels(FakeSessionChannel::Status("idle"));
  });
  // The standing clock is essential here: the other one would let the completion wait run out at
  // once, before the helper's frames count.
  ASSERT_TRUE(Converse(Rt(/*waiting_clock=*/true), false));
  EXPECT_EQ(out_.str(), "Hello");
  EXPECT_EQ(err_.str(), "Joined session s1.\n" + kWaiting + "The session is idle again.\n");
  EXPECT_EQ(channel_.Methods(), (std::vector<std::string>{"join", "session.prompt", "leave"}));
  EXPECT_EQ(channel_.Requests().back().id, "cli-3");
}

TEST_F(ConversationTest, IdleBeforeTheAcknowledgementDoesNotEndTheWait) {
  // The script withholds the automatic acknowledgement so that the helper thread can put the idle
  // status ahead of it.
  SessionChannelScript script;
  script.ack_prompt = false;
  channel_.SetScript(script);
  // The join and the prompt have arrived: idle, then the acknowledgement, then (once waiting) the
  // end status.
  WhenReceived(2, [this] {
    // This idle precedes the acceptance and so says nothing about the answer to this prompt. If it
    // ended the wait, "late" would never be printed.
    platform_.SendOnChannels(FakeSessionChannel::Status("idle"));
    platform_.SendOnChannels(FakeSessionChannel::PromptAccepted());
    while (waiting_clock_.Sleeps().empty()) std::this_thread::sleep_for(5ms);
    platform_.SendOnChannels(FakeSessionChannel::Chunk("late"));
    platform_.SendOnChannels(FakeSessionChannel::Status(kConversationEndStatus));
  });
  ASSERT_TRUE(Converse(Rt(true), false));
  EXPECT_EQ(out_.str(), "late");
  EXPECT_EQ(err_.str(), "Joined session s1.\n" + kWaiting + "The session is idle again.\n");
}

// A timeout of zero does not mean "do not wait": it selects a limit of 30 minutes. Running out of
// time is a success, because the session itself continues.
TEST_F(ConversationTest, TheClientTimeOutEndsTheWaitWithSuccess) {
  const struct {
    util::Duration setting;
    util::Duration waited;
    const char* notice;
  } cases[] = {
      {5s, 5s, "Stopped waiting after 5s; the session goes on.\n"},
      {0s, 30min, "Stopped waiting after 30m0s; the session goes on.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(util::FormatDuration(c.setting));
    settings::Settings().timeout = c.setting;
    // A clock for each case keeps the recorded sleeps apart, so exactly one wait of the expected
    // length can be required. Nothing else ends these runs, so the fake clock must let the wait
    // elapse.
    testing::FakeClock clock;
    RealtimeIo rt = Rt();
    rt.io.clock = &clock;
    err_.str("");
    ASSERT_TRUE(Converse(rt, false));
    EXPECT_EQ(clock.Sleeps(), std::vector<util::Duration>{c.waited});
    EXPECT_EQ(err_.str(), "Joined session s1.\n" + kWaiting + c.notice);
    EXPECT_EQ(channel_.Methods().back(), "leave");
  }
}

TEST_F(ConversationTest, AnInterruptWhileWaitingStopsWaitingLeavesAndSucceeds) {
  WhenWaiting([this] {
    // Two interrupts in a row must have the effect of one: a single notice, a single leave and a
    // successful status.
    interrupts_.Fire();
    interrupts_.Fire();
  });
  ASSERT_TRUE(Converse(Rt(true), false));
  EXPECT_EQ(err_.str(),
            "Joined session s1.\n" + kWaiting + "Stopped waiting; the session goes on.\n");
  EXPECT_EQ(channel_.Methods(), (std::vector<std::string>{"join", "session.prompt", "leave"}));
  EXPECT_EQ(interrupts_.Subscribers(), 0u);
}

// An interrupt that comes before the acceptance is remembered, not acted on at once. The run still
// takes the acknowledgement, then skips the completion wait and leaves normally.
TEST_F(ConversationTest, AnInterruptDuringTheAcknowledgementWaitEndsTheWaitOnceAccepted) {
  SessionChannelScript script;
  script.ack_prompt = false;
  channel_.SetScript(script);
  // Two received messages are the join and the prompt, so the interrupt falls after the prompt was
  // sent and before it is accepted.
  WhenReceived(2, [this] {
    interrupts_.Fire();
    platform_.SendOnChannels(FakeSessionChannel::PromptAccepted());
  });
  // The waiting clock would hold a completion wait forever: the wait must not start.
  ASSERT_TRUE(Converse(Rt(true), false));
  EXPECT_TRUE(waiting_clock_.Sleeps().empty());
  EXPECT_EQ(err_.str(),
            "Joined session s1.\n" + kWaiting + "Stopped waiting; the session goes on.\n");
  EXPECT_EQ(channel_.Methods().back(), "leave");
}

// Unlike a timeout or an interrupt, a dropped connection is an error. The chunk that arrived
// before the drop must still reach the output.
TEST_F(ConversationTest, ALostConnectionWhileWaitingFailsAtOnce) {
  WhenWaiting([this] {
    platform_.SendOnChannels(FakeSessionChannel::Chunk("part"));
    platform_.DropChannels();
  });
  const util::Status got = Converse(Rt(true), false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(),
            "the session channel's connection was lost while waiting for the answer");
  EXPECT_EQ(out_.str(), "part");
}

TEST_F(ConversationTest, MalformedFramesAreSkipped) {
  SessionChannelScript script;
  // One frame is not JSON at all, the other is valid JSON whose payload is a number. Neither may
  // stop the reading of the prompt's acknowledgement that follows.
  script.after_join = {"not json", R"({"type":"data","payload":7})"};
  channel_.SetScript(script);
  EXPECT_TRUE(Converse(Rt(), true));
}

TEST_F(ConversationTest, FailuresBeforeTheChannelOpens) {
  // An empty base_url keeps the fixture's address. An empty error stands for the "not signed in"
  // text, which is filled in below.
  const struct {
    const char* name;
    std::string base_url;
    std::string token;
    std::string error;
  } cases[] = {
      {"a base URL that does not parse", "::", "user-token",
       "the session channel's URL cannot be made from the configured base URL"},
      {"not signed in", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.base_url.empty()) settings::Settings().base_url = c.base_url;
    settings::Settings().access_token = c.token;
    const util::Status got = Converse(Rt(), true);
    ASSERT_FALSE(got);
    const std::string want =
        c.error.empty() ? "connect to the session's channel: not signed in" : c.error;
    // Only the start of the error is compared, so detail after it may vary without failing the
    // test.
    EXPECT_EQ(got.error().Text().substr(0, want.size()), want) << got.error().Text();
    EXPECT_EQ(platform_.OpenChannels(), 0u);
    // Settings are shared between the cases, so the unusable URL is taken back before the next
    // one.
    settings::Settings().base_url = platform_.base_url();
  }
  EXPECT_TRUE(platform_.ChannelFrames().empty());
}

// Covers repeated -f flags and a comma-separated list, each in an order that is not alphabetical,
// so sorting the files would be noticed.
TEST_F(ConversationTest, UploadedFilesBecomeThePromptsPartsInTheOrderGiven) {
  testing::FakeStorage storage(platform_);
  const std::string a = home_.WriteFile("a.txt", "alpha");
  const std::string b = home_.WriteFile("b.txt", "beta");
  const std::string c = home_.WriteFile("c.txt", "gamma");
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> names;
  } cases[] = {
      {{"prompt", "s1", "hi", "-f", b, "-f", a, "--no-wait"}, {"b.txt", "a.txt"}},
      {{"chat", "s1", "--prompt", "hi", "-f", c + "," + a, "--no-wait"}, {"c.txt", "a.txt"}},
  };
  size_t uploads = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.words.front());
    const size_t before = channel_.Requests().size();
    const util::Status got = Run(tc.words);
    ASSERT_TRUE(got) << got.error().Text();
    const std::vector<testing::FakeUpload> done = storage.Uploads();
    ASSERT_EQ(done.size(), uploads + tc.names.size());
    json parts = json::array();
    for (size_t i = 0; i < tc.names.size(); ++i) {
      // The storage's upload list also grows over the cases. After the first case uploads is 2, so
      // the second case reads entries 2 and 3.
      parts.push_back(
          {{"name", tc.names[i]}, {"ossId", testing::kFakeStoredPrefix + done[uploads + i].path}});
    }
    uploads = done.size();
    const std::vector<ChannelRequest> sent = channel_.Requests();
    ASSERT_GE(sent.size(), before + 2);
    // The request after the join is the prompt.
    EXPECT_EQ(sent[before + 1].params["parts"], parts);
  }
}

TEST_F(ConversationTest, AFailedUploadOpensNoChannel) {
  const std::string first = home_.WriteFile("a.txt", "a");
  const std::string missing = home_.Join("missing.txt");
  // The missing file comes last in one case and first in the other, so a good file beside it does
  // not let the chat begin.
  for (const auto& words :
       {std::vector<std::string>{"prompt", "s1", "hi", "-f", first + "," + missing},
        {"chat", "s1", "--prompt", "hi", "-f", missing, "-f", first}}) {
    SCOPED_TRACE(words.front());
    ASSERT_FALSE(Run(words));
  }
  // A channel starts with an HTTP GET on this path, so a count of zero shows that not even the
  // handshake was tried.
  EXPECT_EQ(platform_.Count("GET", kConversationPath), 0u);
  EXPECT_TRUE(platform_.ChannelFrames().empty());
}

TEST_F(ConversationTest, TheDebugLogShowsNeitherTheURLsUserInformationNorTheToken) {
  settings::Settings().debug = true;
  std::string base = platform_.base_url();
  settings::Settings().base_url = base.insert(std::string("http://").size(), "ann:pw-secret@");
  ::testing::internal::CaptureStderr();
  const util::Status got = Converse(Rt(), true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(got) << got.error().Text();
  // Proves that the debug line was written at all; without it the two absence checks below would
  // pass on an empty log.
  EXPECT_NE(err.find("dialing"), std::string::npos) << err;
  EXPECT_EQ(err.find("pw-secret"), std::string::npos) << err;
  EXPECT_EQ(err.find("user-token"), std::string::npos) << err;
}

}  // namespace
}  // namespace veldrin::sessions
