#include "sessions/session_cmd.h"

#include <gtest/gtest.h>

#include "session_fixture.h"
#include "util/base64url.h"

namespace veldrin::sessions {
namespace {

// The framework keeps its subcommands in name order, whatever the order of addition.
TEST_F(SessionTest, TheGroupHasItsTenSubcommands) {
  auto group = NewSessionCommand();
  std::vector<std::string> names;
  for (cli::Command* sub : group->Commands()) names.push_back(sub->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"cancel", "chat", "create", "events", "get", "list",
                                             "outcome", "prompt", "publish", "run"}));
}

TEST_F(SessionTest, FlagsCarryTheirDefaults) {
  struct Case {
    const char* sub;
    const char* flag;
    const char* type;
    const char* default_text;
    bool required;
  };
  const Case cases[] = {
      {"create", "ttl", "int", "3600", false},       {"create", "wait", "bool", "false", false},
      {"create", "prompt", "string", "", false},     {"list", "limit", "int", "20", false},
      {"list", "offset", "int", "0", false},         {"events", "limit", "int", "100", false},
      {"events", "offset", "int", "0", false},       {"prompt", "file", "strings", "[]", false},
      {"prompt", "no-wait", "bool", "false", false}, {"chat", "prompt", "string", "", true},
      {"chat", "no-wait", "bool", "false", false},   {"run", "prompt", "string", "", true},
      {"run", "wait", "bool", "true", false},        {"run", "ttl", "int", "3600", false},
      {"run", "file", "strings", "[]", false},
  };
  auto group = NewSessionCommand();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sub) + " --" + c.flag);
    cli::Command* sub = group->Lookup({c.sub});
    ASSERT_NE(sub, nullptr);
    cli::Flag* flag = sub->Flags().Lookup(c.flag);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->TypeWord(), c.type);
    EXPECT_EQ(flag->DefaultText(), c.default_text);
    EXPECT_EQ(flag->required, c.required);
  }
  EXPECT_EQ(group->Lookup({"list"})->Flags().Lookup("offset")->usage, "Offset");
  EXPECT_EQ(group->Lookup({"create"})->Flags().Lookup("no-wait"), nullptr);
  EXPECT_EQ(group->Lookup({"get"})->Flags().Lookup("limit"), nullptr);
}

TEST_F(SessionTest, FileListsAccumulateAcrossRepeatsAndCommas) {
  auto group = NewSessionCommand();
  cli::Command* run = group->Lookup({"run"});
  cli::Flag* file = run->Flags().Lookup("file");
  ASSERT_TRUE(file->Set("a.txt,b.txt"));
  ASSERT_TRUE(file->Set("c.txt"));
  EXPECT_EQ(file->SliceValue(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(SessionTest, WrongArgumentCountsNameTheExpectedAndReceivedCountsAndSendNothing) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"get"}, "accepts 1 arg(s), received 0"},
      {{"get", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"events"}, "accepts 1 arg(s), received 0"},
      {{"prompt", "s1"}, "accepts 2 arg(s), received 1"},
      {{"outcome", "s1", "t1"}, "accepts 3 arg(s), received 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    const util::Status st = Run(c.words);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.message);
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(SessionTest, CreateAndRunIgnoreExtraWords) {
  sessions_.CreateAnswers("s1");
  ASSERT_TRUE(Run({"create", "extra", "words"}));
  EXPECT_EQ(platform_.Count("POST", "/v1/sessions"), 1u);
}

std::string TokenWithAudience(const std::string& aud) {
  return "e30." + util::Base64UrlEncode("{\"aud\":\"" + aud + "\"}") + ".sig";
}

TEST_F(SessionTest, TheGuardDecidesFromOverrideAudienceAndScope) {
  struct Case {
    const char* name;
    std::string scope;
    std::string token;
    std::string variable;
    std::string value;
    std::vector<std::string> words;
    bool allowed;
  };
  const std::string plain = "user-token";
  const Case cases[] = {
      {"restricted scope refuses create", "read", plain, "", "", {"create", "--name", "x"}, false},
      {"restricted scope allows list", "read", plain, "", "", {"list"}, true},
      {"the wildcard word allows create", "read session:write", plain, "", "", {"create"}, true},
      {"an empty scope allows create", "", plain, "", "", {"create"}, true},
      {"a blank scope allows create", "  ", plain, "", "", {"create"}, true},
      {"override 0 refuses list", "", plain, "VELDRIN_SESSION_CMD_LIST", "0", {"list"}, false},
      {"override TRUE allows create",
       "read",
       plain,
       "VELDRIN_SESSION_CMD_CREATE",
       "TRUE",
       {"create"},
       true},
      {"override with spaces decides nothing",
       "read",
       plain,
       "VELDRIN_SESSION_CMD_CREATE",
       " true ",
       {"create"},
       false},
      {"the agents' audience allows create",
       "read",
       TokenWithAudience("veldrin-agent"),
       "",
       "",
       {"create"},
       true},
      {"another audience decides nothing",
       "read",
       TokenWithAudience("other"),
       "",
       "",
       {"create"},
       false},
  };
  sessions_.CreateAnswers("s1");
  platform_.Route("GET", "/v1/sessions", {{200, R"({"items":[]})"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings().scope = c.scope;
    settings::Settings().access_token = c.token;
    if (!c.variable.empty()) env_.Set(c.variable, c.value);
    const size_t before = platform_.Requests().size();
    const util::Status st = Run(c.words);
    if (c.allowed) {
      EXPECT_TRUE(st) << st.error().Text();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), kGuardRefusal);
      EXPECT_EQ(platform_.Requests().size(), before);
    }
    if (!c.variable.empty()) env_.Unset(c.variable);
  }
}

TEST_F(SessionTest, TheGuardRunsBeforeTheRequiredFlagCheck) {
  settings::Settings().scope = "read";
  util::Status st = Run({"chat", "s1"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), kGuardRefusal);

  settings::Settings().scope = "";
  st = Run({"chat", "s1"});
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("prompt"), std::string::npos) << st.error().Text();
}

}  // namespace
}  // namespace veldrin::sessions
