#include "resources/drive_cmd.h"

#include <gtest/gtest.h>

#include "resources/names.h"
#include "resources/rest_call.h"
#include "resources_fixture.h"

namespace veldrin::resources {
namespace {

using testing::FakeReply;

TEST(DrivePath, DropsOneLeadingSlashAndEscapesEachPart) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "%2F"},
      {"/", "%2F"},
      {"docs", "docs"},
      {"/docs/my file.txt", "docs/my%20file.txt"},
      {"a/what?.txt", "a/what%3F.txt"},
      {"//twice", "/twice"},
      {"a//b/", "a//b/"},
      {"keep-_.~$&+:=@", "keep-_.~$&+:=@"},
      {"esc;,#%é", "esc%3B%2C%23%25%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DrivePath(c.in), c.out);
  }
  // Without the root rule: an empty path stays empty.
  EXPECT_EQ(EscapePathSegments(""), "");
  EXPECT_EQ(EscapePathSegments("/a b/"), "/a%20b/");
}

class DriveCmdTest : public ResourcesTest {};

TEST_F(DriveCmdTest, SimpleCommandsSendOneRequestAndPrintTheWholeReply) {
  const std::vector<RequestCase> cases = {
      {{"drive", "ls"}, "GET", "/v1/drive/list/%2F?limit=20&offset=0", ""},
      {{"drive", "ls", "/"}, "GET", "/v1/drive/list/%2F?limit=20&offset=0", ""},
      {{"drive", "ls", ""}, "GET", "/v1/drive/list/%2F?limit=20&offset=0", ""},
      {{"drive", "ls", "/docs/a b", "--limit", "0", "--offset", "-5"},
       "GET",
       "/v1/drive/list/docs/a%20b?limit=0&offset=-5",
       ""},
      {{"drive", "mkdir", "/new/folder"}, "POST", "/v1/drive/folders/new/folder", "{}"},
      {{"drive", "stat", "/docs/my report?.txt"},
       "GET",
       "/v1/drive/stat/docs/my%20report%3F.txt",
       ""},
      {{"drive", "search", "a b&c"}, "GET", "/v1/drive/search?q=a+b%26c&limit=100", ""},
      {{"drive", "search", "x", "--limit", "3"}, "GET", "/v1/drive/search?q=x&limit=3", ""},
      {{"drive", "cp", "/from/a b", "/to/c d"},
       "POST",
       "/v1/drive/copy/to/c%20d",
       R"({"from_path":"/from/a b","link":false})"},
  };
  ExpectRequests(cases);
}

TEST_F(DriveCmdTest, WrongArgumentCountsFailBeforeAnyRequest) {
  ExpectRefusals({
      {{"drive", "ls", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"drive", "mkdir"}, "accepts 1 arg(s), received 0"},
      {{"drive", "stat", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"drive", "search"}, "accepts 1 arg(s), received 0"},
      {{"drive", "cp", "a"}, "accepts 2 arg(s), received 1"},
      {{"drive", "upload", "a", "b", "c"}, "accepts 2 arg(s), received 3"},
      {{"drive", "download"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"drive", "download", "a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
  });
}

TEST_F(DriveCmdTest, AFailedRequestPrintsNothingAndNamesTheCommand) {
  platform_.Route("GET", "/v1/drive/stat/missing", {FakeReply{404, R"({"message":"no entry"})"}});
  auto st = Run({"drive", "stat", "missing"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text().rfind("stat drive entry: ", 0), 0u) << st.error().Text();
  EXPECT_NE(st.error().Text().find("no entry"), std::string::npos) << st.error().Text();
  EXPECT_EQ(out_.str(), "");

  settings::Settings().access_token = "";
  st = Run({"drive", "ls"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "list folder: not signed in: run `veldrin login` first");
  EXPECT_EQ(platform_.Requests().size(), 1u);
}

TEST_F(DriveCmdTest, TheOutputModeActsOnTheRawReply) {
  const struct {
    const char* mode;
    const char* body;
    const char* out;
  } cases[] = {
      {"jsonl", R"({"items": [1, 2]})", "{\"items\":[1,2]}\n"},
      {"jsonl", R"([{"a":1},{"a":2}])", "[{\"a\":1},{\"a\":2}]\n"},
      {"table", R"({"b":1,"a":2})", "{\n  \"b\": 1,\n  \"a\": 2\n}\n"},
      {"JSONL", R"({"a":1})", "{\n  \"a\": 1\n}\n"},
      {"text", "", "null\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.body);
    settings::Settings().output_mode = c.mode;
    platform_.Route("GET", "/v1/drive/list/%2F", {FakeReply{200, c.body}});
    auto st = Run({"drive", "ls"});
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(out_.str(), c.out);
  }
}

TEST_F(DriveCmdTest, TheGroupsAloneShowTheirHelp) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"drive"}, {"drive", "share"}, {"drive", "public"}, {"page"}, {"page", "versions"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    auto st = Run(words);
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_NE(out_.str().find("Usage:"), std::string::npos) << out_.str();
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

}  // namespace
}  // namespace veldrin::resources
