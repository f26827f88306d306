#include "sessions/session_create.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "session_fixture.h"
#include "sessions/names.h"

namespace veldrin::sessions {
namespace {

TEST_F(SessionTest, TheCreateBodyHoldsOnlyWhatIsGiven) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string mode_variable;
    std::string env_value;
    std::string body;
  };
  const Case cases[] = {
      {"no flags", {}, "", "", R"({"ttl":3600})"},
      {"empty texts are left out",
       {"--name", "", "--prompt", "", "--agent", ""},
       "",
       "",
       R"({"ttl":3600})"},
      {"ttl 0 is sent", {"--ttl", "0"}, "", "", R"({"ttl":0})"},
      {"keys in ascending order",
       {"--name", "n", "--agent", "a1", "--prompt", "hi", "--mode", " plan "},
       "",
       "",
       R"({"agent_id":"a1","first_message":{"text":"hi"},"mode":"plan","name":"n","ttl":3600})"},
      {"a blank mode takes the variable, trimmed",
       {"--mode", "   "},
       "  fast  ",
       "",
       R"({"mode":"fast","ttl":3600})"},
      {"the environment value as fallback",
       {},
       "",
       "staging",
       R"({"environment":"staging","ttl":3600})"},
      {"the flag overrides the environment value",
       {"--environment", "prod"},
       "",
       "staging",
       R"({"environment":"prod","ttl":3600})"},
      {"the option switch",
       {"--auto-publish"},
       "",
       "",
       R"({"options":{"auto_publish":true},"ttl":3600})"},
      {"bytes that are not UTF-8 go as replacement characters",
       {"--name", "caf\xe9", "--prompt", "\xff!"},
       "",
       "",
       R"({"first_message":{"text":"\ufffd!"},"name":"caf\ufffd","ttl":3600})"},
  };
  sessions_.CreateAnswers("s1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSessionVariables(c.mode_variable, c.env_value);
    std::vector<std::string> words = {"create"};
    words.insert(words.end(), c.flags.begin(), c.flags.end());
    const size_t before = platform_.Requests().size();
    ASSERT_TRUE(Run(words));
    const auto requests = platform_.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().body, c.body);
  }
}

TEST_F(SessionTest, CreatePrintsTheReplyAndWrapsAFailure) {
  sessions_.CreateAnswers("s1", "pending");
  ASSERT_TRUE(Run({"create"}));
  EXPECT_EQ(out_.str(),
            "{\n  \"id\": \"s1\",\n  \"user_id\": \"\",\n  \"agent_id\": \"\",\n  \"name\": "
            "\"created\",\n  \"session_status\": \"pending\"\n}\n");

  platform_.Handle("POST", kSessionsPath, [](const testing::RecordedRequest&) {
    return testing::FakeReply{400, "bad ttl"};
  });
  out_.str("");
  const util::Status st = Run({"create"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text().rfind("create session: ", 0), 0u) << st.error().Text();
  EXPECT_EQ(out_.str(), "");
}

TEST_F(SessionTest, WaitWithAnEmptyIdPrintsAtOnce) {
  sessions_.CreateAnswers("");
  ASSERT_TRUE(Run({"create", "--wait"}));
  EXPECT_TRUE(clock_.Sleeps().empty());
  EXPECT_NE(out_.str().find("\"id\": \"\""), std::string::npos);
}

TEST_F(SessionTest, WaitPrintsTheLastPollNotThePostReply) {
  sessions_.CreateAnswers("s1", "pending");
  sessions_.AddSession("s1", {"starting", "idle"}, R"({"sandbox_status":"up"})");
  ASSERT_TRUE(Run({"create", "--wait"}));
  EXPECT_EQ(err_.str(),
            "Waiting for the session to be ready...\n  status: starting\n  status: idle\n");
  EXPECT_EQ(out_.str(),
            "{\n  \"id\": \"s1\",\n  \"user_id\": \"\",\n  \"agent_id\": \"\",\n  \"name\": "
            "\"\",\n  \"session_status\": \"idle\",\n  \"sandbox_status\": \"up\"\n}\n");
}

TEST_F(SessionTest, ReadinessPrintsAStatusLineOnlyOnAChange) {
  sessions_.AddSession("s1", {"starting", "starting", "running"}, R"({"sandbox_status":"up"})");
  SessionRecord record;
  ASSERT_TRUE(WaitForSessionReady(util::Context(), Io(), "s1", record));
  EXPECT_EQ(err_.str(),
            "Waiting for the session to be ready...\n  status: starting\n  status: running\n");
  EXPECT_EQ(sessions_.Polls("s1"), 3u);
  EXPECT_EQ(clock_.Sleeps(), (std::vector<util::Duration>(3, std::chrono::seconds(2))));
  // Members of an earlier poll stay when a later one lacks them.
  EXPECT_EQ(record.sandbox_status, std::optional<std::string>("up"));
  EXPECT_EQ(record.session_status, "running");
}

TEST_F(SessionTest, ReadinessEndsOnTheStatusWords) {
  struct Case {
    std::string status;
    bool ready;
  };
  const Case cases[] = {{"idle", true},   {"running", true},  {"ready", true},
                        {"error", false}, {"deleted", false}, {"stopped", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string id = "id-" + c.status;
    sessions_.AddSession(id, {c.status});
    SessionRecord record;
    const util::Status st = WaitForSessionReady(util::Context(), Io(), id, record);
    EXPECT_EQ(record.session_status, c.status);
    EXPECT_EQ(sessions_.Polls(id), 1u);
    if (c.ready) {
      EXPECT_TRUE(st);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), "the session ended with status \"" + c.status + "\"");
    }
  }
}

TEST_F(SessionTest, ReadinessComparesStatusesExactly) {
  sessions_.AddSession("s1", {"Running", "running"});
  SessionRecord record;
  ASSERT_TRUE(WaitForSessionReady(util::Context(), Io(), "s1", record));
  EXPECT_EQ(sessions_.Polls("s1"), 2u);
}

TEST_F(SessionTest, ReadinessGivesUpAfterNinetyFailedPolls) {
  sessions_.AddSession("a/b", {"!"});
  SessionRecord record;
  const util::Status st = WaitForSessionReady(util::Context(), Io(), "a/b", record);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "session a/b was not ready after 90 polls (last status \"\")");
  EXPECT_EQ(sessions_.Polls("a/b"), 90u);
  EXPECT_EQ(platform_.Requests().back().target, "/v1/sessions/a%2Fb");
}

TEST_F(SessionTest, ReadinessStopsAtOnceWhenTheContextEnds) {
  testing::FakeClock waiting(testing::FakeSleep::kWaitsForAdvance);
  std::stop_source stop;
  stop.request_stop();
  SessionIo io = Io();
  io.clock = &waiting;
  sessions_.AddSession("s1", {"starting"});
  SessionRecord record;
  const util::Status st = WaitForSessionReady(util::Context(stop.get_token()), io, "s1", record);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "interrupted while waiting for the session");
  EXPECT_EQ(sessions_.Polls("s1"), 0u);
}

TEST(ResolveSessionMode, TrimsTheFlagElseTheVariable) {
  testing::ScopedEnv env;
  env.Set(kModeVariable, " env ");
  EXPECT_EQ(ResolveSessionMode(" flag "), "flag");
  EXPECT_EQ(ResolveSessionMode("  "), "env");
  env.Unset(kModeVariable);
  EXPECT_EQ(ResolveSessionMode(""), "");
}

}  // namespace
}  // namespace veldrin::sessions
