/*
 * Runs the cancel, publish and outcome commands against the scripted channel and checks their
 * requests, printed lines and errors. Each successful command joins, sends one request, takes its
 * answer and leaves. Tables of commands are crossed with tables of answers, so a behaviour the
 * commands share is checked for each of them. The channel's request log grows through a test, so
 * each run is judged by the entries added since it began.
 */
#include "sessions/realtime_call.h"

#include <gtest/gtest.h>

#include "realtime_fixture.h"

namespace veldrin::sessions {
namespace {

using nlohmann::json;
using testing::ChannelRequest;
using testing::SessionChannelScript;
using namespace std::chrono_literals;

class RealtimeCallTest : public RealtimeTest {
 protected:
  // Installs a whole new script, so the other script fields return to their defaults. No value
  // means that the channel never answers the command's request.
  void Answer(std::optional<std::string> answer) {
    SessionChannelScript script;
    script.answer = std::move(answer);
    channel_.SetScript(script);
  }
};

TEST_F(RealtimeCallTest, PublishAndCancelPrintTheResultCompactlyOrTheirFixedLine) {
  const struct {
    const char* name;
    std::string answer;
    std::string printed;  // after the command's word
  } cases[] = {
      {"an object, keys sorted and escaped",
       R"({"result":{"z":1,"a":"<b>&\u2028\u2029","m":[true,null]}})",
       R"({"a":"\u003cb\u003e\u0026\u2028\u2029","m":[true,null],"z":1})"
       "\n"},
      {"a text", R"({"result":"done"})", "\"done\"\n"},
      {"a whole double", R"({"result":2.0})", "2\n"},
      {"null", R"({"result":null})", ""},
      {"no result", R"({})", ""},
  };
  // Two commands with five answers each give ten runs, which keeps publish and cancel in step.
  const struct {
    const char* name;
    std::function<util::Status(RealtimeIo)> run;
    const char* fixed;
  } commands[] = {
      {"publish", [](RealtimeIo rt) { return RunSessionPublish(util::Context(), rt, "s1"); },
       "Publish request sent.\n"},
      {"cancel", [](RealtimeIo rt) { return RunSessionCancel(util::Context(), rt, "s1"); },
       "Cancel request sent.\n"},
  };
  for (const auto& command : commands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command.name) + ": " + c.name);
      Answer(c.answer);
      out_.str("");
      settings::Settings().output_mode = "table";  // not consulted
      const util::Status got = command.run(Rt());
      ASSERT_TRUE(got) << got.error().Text();
      // The result replaces the fixed line; the two are never printed together.
      EXPECT_EQ(out_.str(), c.printed.empty() ? command.fixed : c.printed);
    }
  }
}

// The parameter names differ: cancel sends the id as "session", the others as "sessionId". An
// empty outcome is still sent as a field.
TEST_F(RealtimeCallTest, EachCommandSendsJoinItsRequestAndLeaveWithTheirIds) {
  const struct {
    const char* name;
    std::function<util::Status(RealtimeIo)> run;
    std::string method;
    json params;
    const char* printed;
  } cases[] = {
      {"cancel",
       [](RealtimeIo rt) { return RunSessionCancel(util::Context(), rt, "s1"); },
       "cancel",
       {{"session", "s1"}},
       "Cancel request sent.\n"},
      {"publish",
       [](RealtimeIo rt) { return RunSessionPublish(util::Context(), rt, "s1"); },
       "publish",
       {{"sessionId", "s1"}},
       "Publish request sent.\n"},
      {"outcome",
       [](RealtimeIo rt) { return RunSessionOutcome(util::Context(), rt, "s1", "task-7", "done"); },
       "session.outcome",
       {{"outcome", "done"}, {"sessionId", "s1"}, {"subjectId", "task-7"}},
       "Outcome sent.\n"},
      {"outcome, empty",
       [](RealtimeIo rt) { return RunSessionOutcome(util::Context(), rt, "s1", "task-7", ""); },
       "session.outcome",
       {{"outcome", ""}, {"sessionId", "s1"}, {"subjectId", "task-7"}},
       "Outcome sent.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = channel_.Requests().size();
    out_.str("");
    ASSERT_TRUE(c.run(Rt()));
    const std::vector<ChannelRequest> all = channel_.Requests();
    // Cuts this run's requests out of the growing log. The ids start at cli-1 again for each
    // command, since the numbering belongs to one exchange.
    const std::vector<ChannelRequest> sent(all.begin() + static_cast<ptrdiff_t>(before), all.end());
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].method, "join");
    EXPECT_EQ(sent[0].id, "cli-1");
    EXPECT_EQ(sent[1].method, c.method);
    EXPECT_EQ(sent[1].id, "cli-2");
    EXPECT_EQ(sent[1].params, c.params);
    EXPECT_EQ(sent[2].method, "leave");
    EXPECT_EQ(sent[2].id, "cli-3");
    EXPECT_EQ(out_.str(), c.printed);
  }
}

// Publish and cancel would print this object; the outcome command only needs the answer to arrive
// without an error.
TEST_F(RealtimeCallTest, TheOutcomeIgnoresTheResult) {
  Answer(R"({"result":{"kept":false}})");
  ASSERT_TRUE(RunSessionOutcome(util::Context(), Rt(), "s1", "t", "ok"));
  EXPECT_EQ(out_.str(), "Outcome sent.\n");
}

TEST_F(RealtimeCallTest, FailuresCarryTheCommandsPrefixAndPrintNothing) {
  const struct {
    const char* name;
    std::optional<std::string> answer;
    std::string join_params = R"({"accepted":true})";
    // A "{}" in the cause stands for the command's answer method, and an empty entry in the
    // methods below stands for its request method. This lets one table serve all three commands.
    std::string cause;
    std::vector<std::string> methods;
  } cases[] = {
      {"an error answer",
       R"({"error":{"code":-32001,"message":"no such session"}})",
       R"({"accepted":true})",
       "the platform answered with error -32001: no such session",
       {"join", "", "leave"}},
      {"no answer",
       std::nullopt,
       R"({"accepted":true})",
       "timed out after 200ms waiting for \"{}\"",
       {"join", ""}},
      {"a refused join",
       "{}",
       R"({"accepted":false})",
       "join the session: the session refused the join",
       {"join"}},
  };
  // The answer method is the request method with ".result" added; it appears in the timeout's
  // error text.
  const struct {
    const char* prefix;
    const char* method;
    const char* answer_method;
    std::function<util::Status(RealtimeIo)> run;
  } commands[] = {
      {"cancel the session", "cancel", "cancel.result",
       [](RealtimeIo rt) { return RunSessionCancel(util::Context(), rt, "s1"); }},
      {"publish the session", "publish", "publish.result",
       [](RealtimeIo rt) { return RunSessionPublish(util::Context(), rt, "s1"); }},
      {"report the outcome", "session.outcome", "session.outcome.result",
       [](RealtimeIo rt) { return RunSessionOutcome(util::Context(), rt, "s1", "t", "ok"); }},
  };
  for (const auto& command : commands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command.prefix) + ": " + c.name);
      SessionChannelScript script;
      script.answer = c.answer;
      script.join_params = c.join_params;
      channel_.SetScript(script);
      const size_t before = channel_.Requests().size();
      out_.str("");
      RealtimeIo rt = Rt();
      // Shortens the wait for the case that gets no answer; the same 200ms is expected in its
      // message.
      rt.timings.answer = 200ms;
      const util::Status got = command.run(rt);
      ASSERT_FALSE(got);
      // For cancel, the timeout's cause becomes: timed out after 200ms waiting for
      // "cancel.result". The other causes hold no placeholder and stay as they are.
      std::string cause = c.cause;
      if (auto at = cause.find("{}"); at != std::string::npos) {
        cause.replace(at, 2, command.answer_method);
      }
      EXPECT_EQ(got.error().Text(), std::string(command.prefix) + ": " + cause);
      EXPECT_EQ(out_.str(), "");
      std::vector<std::string> methods;
      const std::vector<std::string> all = channel_.Methods();
      for (size_t i = before; i < all.size(); ++i) methods.push_back(all[i]);
      // For publish, the error case becomes join, publish, leave. An answered error still leaves
      // the session, but a missing answer or a refused join sends no leave.
      std::vector<std::string> want = c.methods;
      for (std::string& m : want) {
        if (m.empty()) m = command.method;
      }
      EXPECT_EQ(methods, want);
    }
  }
}

// Goes through the command line's words instead of calling the functions directly, so it checks
// that each subcommand is wired to its exchange and passes its arguments on.
TEST_F(RealtimeCallTest, TheTreeRunsEveryRealtimeSubcommand) {
  const struct {
    std::vector<std::string> words;
    // Empty means that the output is not compared, which is so for the two commands that send a
    // prompt.
    std::string out;
  } cases[] = {
      {{"cancel", "s1"}, "Cancel request sent.\n"},
      {{"publish", "s1"}, "Publish request sent.\n"},
      {{"outcome", "s1", "t", "ok"}, "Outcome sent.\n"},
      {{"prompt", "s1", "hi", "--no-wait"}, ""},
      {{"chat", "s1", "--prompt", "", "--no-wait"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    out_.str("");
    const size_t before = channel_.Requests().size();
    const util::Status got = Run(c.words);
    ASSERT_TRUE(got) << got.error().Text();
    if (!c.out.empty()) {
      EXPECT_EQ(out_.str(), c.out);
    }
    const std::vector<ChannelRequest> all = channel_.Requests();
    // Every subcommand makes three requests, so the entry at before + 1 is the command's own,
    // between join and leave.
    ASSERT_EQ(all.size() - before, 3u);
    if (c.words.front() == "prompt") {
      EXPECT_EQ(all[before + 1].params["text"], "hi");
    }
    if (c.words.front() == "chat") {
      // An empty --prompt given on the command line counts as a prompt and is sent as empty text.
      EXPECT_EQ(all[before + 1].params["text"], "");
    }
  }
}

}  // namespace
}  // namespace veldrin::sessions
