#include "resources/page_cmd.h"

#include <gtest/gtest.h>

#include "resources_fixture.h"

namespace veldrin::resources {
namespace {

using testing::FakeReply;

class PageCmdTest : public ResourcesTest {};

TEST_F(PageCmdTest, EachSubcommandSendsItsRequest) {
  ExpectRequests({
      {{"page", "stat"}, "GET", "/v1/page-stats", ""},
      {{"page", "list"}, "GET", "/v1/pages", ""},
      {{"page", "get", "my/page one"}, "GET", "/v1/pages/my%2Fpage%20one", ""},
      {{"page", "create", "--name", "blog", "--agent", "claude"},
       "POST",
       "/v1/pages",
       R"({"agent":"claude","name":"blog","type":"static"})"},
      {{"page", "create", "--name", "", "--agent", "a", "--type", "dynamic", "--spa"},
       "POST",
       "/v1/pages",
       R"({"agent":"a","name":"","spa":true,"type":"dynamic"})"},
      {{"page", "publish", "p1", "--version", "v2"},
       "POST",
       "/v1/pages/p1/publish",
       R"({"version":"v2"})"},
      {{"page", "rename", "p1", "new/name"}, "PUT", "/v1/pages/p1/name", R"({"name":"new/name"})"},
      {{"page", "versions", "list", "p 1"}, "GET", "/v1/pages/p%201/versions", ""},
      {{"page", "versions", "get", "p1", "v/1 ?"}, "GET", "/v1/pages/p1/versions/v%2F1%20%3F", ""},
      {{"page", "versions", "create", "p1", "--version", "v3"},
       "POST",
       "/v1/pages/p1/versions",
       R"({"version":"v3"})"},
      {{"page", "custom", "get", "p1"}, "GET", "/v1/pages/p1/custom", ""},
      {{"page", "custom", "set", "p1", "--data", R"({"a":1})"},
       "POST",
       "/v1/pages/p1/custom",
       R"({"custom":"{\"a\":1}"})"},
      {{"page", "code", "set", "p1", "--code", "<b>hi</b>"},
       "PUT",
       "/v1/pages/p1/code",
       R"({"code":"\u003cb\u003ehi\u003c/b\u003e"})"},
      {{"page", "code", "clear", "p1"}, "PUT", "/v1/pages/p1/code", R"({"code":""})"},
  });
}

TEST_F(PageCmdTest, ArgumentsAndRequiredFlagsAreCheckedBeforeAnyRequest) {
  ExpectRefusals({
      {{"page", "stat", "x"}, "accepts 0 arg(s), received 1"},
      {{"page", "list", "x"}, "accepts 0 arg(s), received 1"},
      {{"page", "get"}, "accepts 1 arg(s), received 0"},
      {{"page", "rename", "p1"}, "accepts 2 arg(s), received 1"},
      {{"page", "versions", "get", "a", "b", "c"}, "accepts 2 arg(s), received 3"},
      {{"page", "code", "clear"}, "accepts 1 arg(s), received 0"},
      {{"page", "create", "--name", "blog"}, "required flag(s) \"agent\" not set"},
      {{"page", "create"}, "required flag(s) \"agent\", \"name\" not set"},
      {{"page", "publish", "p1"}, "required flag(s) \"version\" not set"},
      {{"page", "versions", "create", "p1"}, "required flag(s) \"version\" not set"},
      {{"page", "custom", "set", "p1"}, "required flag(s) \"data\" not set"},
      {{"page", "code", "set", "p1"}, "required flag(s) \"code\" not set"},
  });
}

TEST_F(PageCmdTest, RepliesArePrintedWholeAndFailuresNameTheCommand) {
  platform_.Route("GET", "/v1/pages", {FakeReply{200, ""}});
  ASSERT_TRUE(Run({"page", "list"}));
  EXPECT_EQ(out_.str(), "null\n");

  settings::Settings().output_mode = "jsonl";
  platform_.Route("GET", "/v1/pages", {FakeReply{200, R"({"items": [{"id": "p1"}], "total": 1})"}});
  ASSERT_TRUE(Run({"page", "list"}));
  EXPECT_EQ(out_.str(), "{\"items\":[{\"id\":\"p1\"}],\"total\":1}\n");

  platform_.Route("PUT", "/v1/pages/p1/name", {FakeReply{409, R"({"message":"taken"})"}});
  auto st = Run({"page", "rename", "p1", "x"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text().rfind("rename page: ", 0), 0u) << st.error().Text();
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace veldrin::resources
