/*
 * Checks the request that asks the platform for an API key, and the small helpers around it. The
 * fixture starts a fake platform; a test routes a reply for the key path, makes the call, and then
 * looks at the returned key or error text and at the requests that arrived. The later tests cover
 * what is refused before a connection is made, how tokens are masked and error bodies shortened,
 * and which files the endpoint cache cleanup deletes.
 */
#include "client/api_call.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "client_fixture.h"
#include "support/fake_platform.h"

namespace veldrin::client {
namespace {

using testing::FakePlatform;
using testing::FakeReply;

class CallPlatformAPITest : public ClientTest {
 protected:
  util::Result<std::string> Call(const std::string& token = "access-token-123") {
    return CallPlatformAPI(util::Context(), platform_.base_url(), token);
  }
  FakePlatform platform_;
};

// Success needs both a good status and a good code, or no code at all. A blank code counts as a
// failure even with a key beside it, and SUCCESS with status 500 fails too. An empty "key" is
// passed over, so the fourth row goes on into "data", where "key" wins over "api_key" and gives
// k3. A numeric code other than 0 is not used as text; the whole body is quoted instead.
TEST_F(CallPlatformAPITest, CodeTable) {
  const struct {
    const char* name;
    int status;
    const char* body;
    // Exactly one of the key and the error is set in each row; the loop picks its branch by
    // whether the key is null.
    const char* key;    // the key on success
    const char* error;  // the error otherwise
  } cases[] = {
      {"number 0", 200, R"({"code":0,"key":"k0"})", "k0", nullptr},
      {"text 0", 200, R"({"code":"0","api_key":"k1"})", "k1", nullptr},
      {"ok in lower case, key in data", 201, R"({"code":"ok","data":{"api_key":"k2"}})", "k2",
       nullptr},
      {"SUCCESS", 200, R"({"code":" SUCCESS ","key":"","data":{"key":"k3","api_key":"k4"}})", "k3",
       nullptr},
      {"no code", 200, R"({"key":"k5"})", "k5", nullptr},
      {"failure code", 200, R"({"code":"QUOTA","message":"over the limit"})", nullptr,
       "API key request failed (status 200): QUOTA — over the limit"},
      {"blank code", 200, R"({"code":" ","message":"busy","key":"k6"})", nullptr,
       "API key request failed (status 200):   — busy"},
      {"number code", 200, R"({"code":7,"message":"seven"})", nullptr,
       "API key request failed (status 200): {\"code\":7,\"message\":\"seven\"}"},
      {"SUCCESS with 500", 500, R"({"code":"SUCCESS"})", nullptr,
       "API key request failed (status 500): SUCCESS"},
      {"nested error shape", 400, R"({"error":{"code":"BAD_INPUT","message":"no such plan"}})",
       nullptr, "API key request failed (status 400): BAD_INPUT — no such plan"},
      {"denied", 401, R"({"message":"expired"})", nullptr,
       "API key request denied (status 401): expired"},
      {"known refusal by detail", 403,
       R"({"code":"CLIENT_FORBIDDEN","detail":{"client_type":"cli"}})", nullptr,
       "the platform does not issue API keys to the command-line client for this account"},
      {"known refusal by message", 200,
       R"({"error":{"code":"CLIENT_FORBIDDEN","message":"this client is not allowed"}})", nullptr,
       "the platform does not issue API keys to the command-line client for this account"},
      {"no key", 200, R"({"code":"OK"})", nullptr, "the platform's reply carries no API key"},
      {"empty 204", 204, "", nullptr, "API key request failed (status 204): empty reply"},
      {"plain text", 502, "Bad\n   gateway\t here\n", nullptr,
       "API key request failed (status 502): Bad gateway here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.Route("POST", kAPIKeyPath, {FakeReply{c.status, c.body}});
    auto key = Call();
    if (c.key != nullptr) {
      ASSERT_TRUE(key) << key.error().Text();
      EXPECT_EQ(*key, c.key);
    } else {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error().Text(), c.error);
    }
  }
}

TEST_F(CallPlatformAPITest, RequestShapeAndMaskedDebugLine) {
  platform_.Route("POST", kAPIKeyPath, {FakeReply{200, R"({"key":"secret-key"})"}});
  settings::Settings().debug = true;
  ::testing::internal::CaptureStderr();
  // The two extra slashes must be trimmed from the base, as the target is compared with the exact
  // path below.
  ASSERT_TRUE(CallPlatformAPI(util::Context(), platform_.base_url() + "//", "abcdefghijkl"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The debug line may show only the masked token. The checks after it make sure that neither the
  // full token nor the key from the reply is logged.
  EXPECT_NE(log.find("(token abcd…ijkl)"), std::string::npos) << log;
  EXPECT_EQ(log.find("abcdefghijkl"), std::string::npos);
  EXPECT_EQ(log.find("secret-key"), std::string::npos);
  const auto req = platform_.Requests().at(0);
  EXPECT_EQ(req.target, kAPIKeyPath);
  EXPECT_EQ(req.Header("Authorization"), "Bearer abcdefghijkl");
  EXPECT_EQ(req.Header("Accept"), "application/json");
  EXPECT_FALSE(req.HasHeader("Cookie"));
  // The POST has no body, so it must not announce a content type.
  EXPECT_FALSE(req.HasHeader("Content-Type"));
}

// Each of these is decided from the arguments alone. The count at the end shows that none reached
// the platform, including the row that uses its real address with an empty token.
TEST_F(CallPlatformAPITest, RefusesBeforeSending) {
  const struct {
    std::string base;
    std::string token;
    const char* error;
  } cases[] = {
      {"", "t", "API key: no API base URL is configured"},
      {platform_.base_url(), "", "API key: not signed in"},
      {"http://api.example.com", "t",
       "refusing endpoint URL \"http://api.example.com\": https is required"},
      {"ftp://127.0.0.1", "t", "refusing endpoint URL \"ftp://127.0.0.1\": https is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto key = CallPlatformAPI(util::Context(), c.base, c.token);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().Text(), c.error);
  }
  // Plain http to this machine is accepted; here nothing listens.
  auto local = CallPlatformAPI(util::Context(),
                               "http://[::1]:" + std::to_string(testing::ClosedPort()), "t");
  // The call fails because nothing answers, not because of the scheme. Only the prefix is
  // compared, since the rest is the system's wording.
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().Text().rfind("request API key: ", 0), 0u) << local.error().Text();
  EXPECT_EQ(platform_.Connections(), 0u);
}

TEST(APICallHelpers, SuccessCodesMasksAndErrorTexts) {
  for (const char* yes : {"SUCCESS", "success", "Ok", " 0 "})
    EXPECT_TRUE(IsSuccessCode(yes)) << yes;
  for (const char* no : {"00", "FAIL", "", "SUCCEEDED"}) EXPECT_FALSE(IsSuccessCode(no)) << no;
  // Up to eight characters are hidden entirely. From nine on, the first and last four are shown:
  // "abcdefghi" becomes "abcd…fghi" and hides just the "e".
  EXPECT_EQ(MaskToken("abcdef"), "******");
  EXPECT_EQ(MaskToken("abcdefgh"), "********");
  EXPECT_EQ(MaskToken("abcdefghi"), "abcd…fghi");
  EXPECT_EQ(FormatAPIError("   "), "empty reply");
  EXPECT_EQ(FormatAPIError(R"({"code":"C"})"), "C");
  EXPECT_EQ(FormatAPIError(R"({"message":"only message"})"), "only message");
  // The two newlines shrink to one space, which makes 601 bytes. The first 500 are kept, that is
  // 300 a, the space and 199 b, and the other 101 are only counted.
  const std::string words = FormatAPIError(std::string(300, 'a') + "\n\n" + std::string(300, 'b'));
  EXPECT_EQ(words, std::string(300, 'a') + " " + std::string(199, 'b') + " …(101 more bytes)");
}

// Only regular files named endpoint-*.json are deleted. The other entries each miss one condition:
// the prefix, the extension, or being a regular file.
TEST_F(ClientTest, ClearEndpointCacheRemovesOnlyCachedDocuments) {
  const std::string dir = home_.Join("cache");
  env_.Set(kEndpointCacheVar, dir);
  EXPECT_EQ(AppFilePath(), dir);
  home_.WriteFile("cache/endpoint-sg.json", "{}");
  home_.WriteFile("cache/endpoint-cn.json", "{}");
  home_.WriteFile("cache/other.json", "{}");
  home_.WriteFile("cache/endpoint-notes.txt", "");
  std::filesystem::create_directories(dir + "/endpoint-dir.json");
  const std::string target = home_.WriteFile("outside.json", "{}");
  // The link has a matching name, so only its type keeps it. Its target lies outside the folder
  // and must survive as well.
  ASSERT_EQ(::symlink(target.c_str(), (dir + "/endpoint-link.json").c_str()), 0);
  ClearEndpointCache();
  EXPECT_FALSE(std::filesystem::exists(dir + "/endpoint-sg.json"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/endpoint-cn.json"));
  for (const char* kept :
       {"other.json", "endpoint-notes.txt", "endpoint-dir.json", "endpoint-link.json"}) {
    // The status is taken of the link itself; a plain exists would follow it and report on the
    // target.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir + "/" + kept))) << kept;
  }
  EXPECT_TRUE(std::filesystem::exists(target));
  // Without the variable the path falls back to a folder under the home.
  env_.Unset(kEndpointCacheVar);
  EXPECT_EQ(AppFilePath(), home_.path() + "/.veldrin/endpoints");
  ClearEndpointCache();  // a missing folder is no error
}

}  // namespace
}  // namespace veldrin::client
