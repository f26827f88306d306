// The session commands as a user meets them: the real binary against the platform model.
#include <gtest/gtest.h>

#include "sessions/names.h"
#include "support/fake_platform.h"
#include "support/fake_run_channel.h"
#include "support/fake_sessions.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "util/base64url.h"

namespace veldrin {
namespace {

using testing::RunProgram;
using testing::RunResult;
using testing::VeldrinBinary;

// A token whose payload carries the claims; the signature is not checked by the client.
std::string TokenWith(const std::string& claims) {
  // Three parts joined by dots, as in a JWT. The claims go into the middle part, and the outer two
  // are the same for every token made here.
  return "e30." + util::Base64UrlEncode(claims) + ".sig";
}

// Each run is given its own token, because the session commands a user may run depend on the
// claims in it. Member order matters: sessions_ is built from platform_, so platform_ has to be
// declared first.
class SessionE2E : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args, const std::string& token,
                std::map<std::string, std::optional<std::string>> extra = {}) {
    testing::RunOptions options =
        testing::SignedInRunOptions(home_.path(), platform_.base_url(), "SESSION");
    options.env["VELDRIN_TOKEN"] = token;
    // Applied last, so a test's own variables win over the signed-in defaults and even over the
    // token.
    for (auto& [k, v] : extra) options.env[k] = v;
    return RunProgram(VeldrinBinary(), args, options);
  }
  testing::TempDir home_;
  testing::FakePlatform platform_;
  testing::FakeSessions sessions_{platform_};
};

// The subcommand words that `veldrin session --help` lists.
std::vector<std::string> Listed(const std::string& help) {
  std::vector<std::string> out;
  for (const char* word : {"cancel", "chat", "create", "events", "get", "list", "outcome", "prompt",
                           "publish", "run"}) {
    // The newline, the two spaces and the space after the word tie the match to the start of a
    // help line, so "run" inside a description does not count. Results follow the order of the
    // words above, not that of the help, so expected lists must be alphabetical. A command missing
    // from these words goes unnoticed.
    if (help.find(std::string("\n  ") + word + " ") != std::string::npos) out.push_back(word);
  }
  return out;
}

TEST_F(SessionE2E, HelpListsExactlyWhatTheGuardAllows) {
  const std::vector<std::string> all = {"cancel", "chat",    "create", "events",  "get",
                                        "list",   "outcome", "prompt", "publish", "run"};
  const std::vector<std::string> read_only = {"events", "get", "list"};
  // The scope "read" alone leaves the three reading commands, while adding session:write opens
  // them all. A plain "user-token" carries no scope claim and is not restricted. The agents'
  // audience lifts the limit although its scope is "read" too. The last row shows that an override
  // of "0" removes its one command and leaves the others.
  const struct {
    const char* name;
    std::string token;
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> listed;
  } cases[] = {
      {"a scope without the wildcard word", TokenWith(R"({"scope":"read"})"), {}, read_only},
      {"the wildcard word", TokenWith(R"({"scope":"read session:write"})"), {}, all},
      {"no scope claim", "user-token", {}, all},
      {"the agents' audience", TokenWith(R"({"scope":"read","aud":"veldrin-agent"})"), {}, all},
      {"list refused by its override",
       "user-token",
       {{"VELDRIN_SESSION_CMD_LIST", "0"}},
       {"cancel", "chat", "create", "events", "get", "outcome", "prompt", "publish", "run"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run({"session", "--help"}, c.token, c.env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Listed(r.out), c.listed) << r.out;
  }
}

TEST_F(SessionE2E, ARefusedSubcommandFailsBeforeAnyRequestAndBeforeTheRequiredFlag) {
  const std::string restricted = TokenWith(R"({"scope":"read"})");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"session", "create", "--name", "x"}, {"session", "chat", "s1"}}) {
    SCOPED_TRACE(args[1]);
    const RunResult r = Run(args, restricted);
    EXPECT_EQ(r.exit_code, 1);
    // The chat row gives no --prompt, and the refusal must still be the error that is reported.
    EXPECT_NE(r.err.find("may not use this session command"), std::string::npos) << r.err;
  }
  // Checked after both runs: the client refuses from the token's claims alone, without asking the
  // platform.
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(SessionE2E, CreateSendsItsBodyAndPrintsTheRecord) {
  sessions_.CreateAnswers("s1", "pending");
  // The variables fill in the body: VELDRIN_SESSION becomes "environment", and " plan " loses its
  // spaces on the way to "mode". The ttl of 3600 is sent although nothing here sets it.
  const RunResult r = Run({"session", "create", "--name", "n", "-o", "jsonl"}, "user-token",
                          {{"VELDRIN_SESSION", "staging"}, {"VELDRIN_SESSION_MODE", " plan "}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The name is "created" and not the "n" that was sent, so the printed record comes from the
  // platform's answer.
  EXPECT_EQ(r.out,
            R"({"id":"s1","user_id":"","agent_id":"","name":"created","session_status":"pending"})"
            "\n");
  // Stops the test when the request is missing, as back() on an empty list would be undefined.
  ASSERT_EQ(platform_.Count("POST", sessions::kSessionsPath), 1u);
  EXPECT_EQ(platform_.Requests().back().body,
            R"({"environment":"staging","mode":"plan","name":"n","ttl":3600})");
}

TEST_F(SessionE2E, RunStreamsTheSessionsWorkUntilItsPromptEnds) {
  testing::RunChannelScript script;
  // These events go out once the client has joined, so the test needs no step of its own while the
  // program runs.
  script.after_join = {testing::FakeRunChannel::Chunk("Hello, "),
                       testing::FakeRunChannel::Chunk("world"),
                       testing::FakeRunChannel::PromptDone()};
  testing::FakeRunChannel channel(platform_, script);
  sessions_.CreateAnswers("s1");
  sessions_.AddSession("s1", {"idle"});
  // The readiness poll and the pause before the finished notice pass a hundred times faster.
  const RunResult r =
      Run({"session", "run", "--prompt", "hi"}, "user-token", {{"VELDRIN_TEST_TIME_SCALE", "100"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Hello, world");
  // Only the first line and the last two are fixed; what is printed between them is left open.
  EXPECT_TRUE(r.err.starts_with("Created session s1\n")) << r.err;
  EXPECT_TRUE(
      r.err.ends_with("Joined the session; following its work\nThe session finished its run\n"))
      << r.err;
  // The join is all that the client sends on this channel: the prompt does not travel over it, and
  // no leave follows at the end.
  EXPECT_EQ(channel.Methods(), std::vector<std::string>{"join"});
}

}  // namespace
}  // namespace veldrin
