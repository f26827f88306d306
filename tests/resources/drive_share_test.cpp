#include "resources/drive_share.h"

#include <gtest/gtest.h>

#include "resources_fixture.h"

namespace veldrin::resources {
namespace {

class DriveShareTest : public ResourcesTest {};

TEST_F(DriveShareTest, EachSubcommandSendsItsRequest) {
  ExpectRequests({
      {{"drive", "public", "list"}, "GET", "/v1/drive/public?limit=100&offset=0", ""},
      {{"drive", "public", "list", "ignored", "too", "--limit", "5", "--offset", "10"},
       "GET",
       "/v1/drive/public?limit=5&offset=10",
       ""},
      {{"drive", "public", "publish", "/docs/a?b.txt"},
       "POST",
       "/v1/drive/publish/docs/a%3Fb.txt",
       ""},
      {{"drive", "public", "get", "/docs/a b"}, "GET", "/v1/drive/public/docs/a%20b", ""},
      {{"drive", "public", "get", "x", "--preview", "--download"},
       "GET",
       "/v1/drive/public/x?preview=true&download=true",
       ""},
      {{"drive", "public", "get", "x", "--download"},
       "GET",
       "/v1/drive/public/x?download=true",
       ""},
      {{"drive", "public", "get", "x", "--preview"}, "GET", "/v1/drive/public/x?preview=true", ""},
      {{"drive", "share", "list", "extra"}, "GET", "/v1/drive/shares?limit=100&offset=0", ""},
      {{"drive", "share", "create", "/docs/a b", "--expires", "7d"},
       "POST",
       "/v1/drive/shares",
       R"({"expires_in":"7d","path":"/docs/a b"})"},
      {{"drive", "share", "create", "d", "--expires", "", "--name", "team"},
       "POST",
       "/v1/drive/shares",
       R"({"expires_in":"","name":"team","path":"d"})"},
      {{"drive", "share", "get", "sh/1"}, "GET", "/v1/drive/shares/sh%2F1", ""},
      {{"drive", "share", "access", "sh/1"}, "GET", "/v1/drive/shared/sh%2F1/access", ""},
      {{"drive", "share", "access", "s1", "--path", "sub dir/a&b"},
       "GET",
       "/v1/drive/shared/s1/access?path=sub+dir%2Fa%26b",
       ""},
  });
}

TEST_F(DriveShareTest, ArgumentsAndTheExpiryAreCheckedBeforeAnyRequest) {
  ExpectRefusals({
      {{"drive", "public", "publish"}, "accepts 1 arg(s), received 0"},
      {{"drive", "public", "get", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"drive", "share", "create", "a"}, "required flag(s) \"expires\" not set"},
      {{"drive", "share", "get"}, "accepts 1 arg(s), received 0"},
      {{"drive", "share", "access", "a", "b"}, "accepts 1 arg(s), received 2"},
  });
}

TEST_F(DriveShareTest, AFailedRequestNamesTheSubcommand) {
  platform_.Route("GET", "/v1/drive/shares/s1", {testing::FakeReply{403, R"({"message":"no"})"}});
  auto st = Run({"drive", "share", "get", "s1"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text().rfind("get share: ", 0), 0u) << st.error().Text();
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace veldrin::resources
