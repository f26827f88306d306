// The whole browser sign-in as a user meets it: the real binary, a fake platform for the
// authorization, token and revocation endpoints, and curl in place of the browser.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "support/fake_platform.h"
#include "support/pty_run.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "util/base64url.h"
#include "util/strings.h"
#include "util/url.h"
#include "util/url_decode.h"

namespace veldrin {
namespace {

using testing::FakePlatform;
using testing::FakeReply;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::VeldrinBinary;

std::map<std::string, std::string> Form(std::string_view encoded) {
  std::map<std::string, std::string> out;
  for (const std::string& pair : util::Split(encoded, '&')) {
    const size_t eq = pair.find('=');
    out.emplace(util::PercentDecode(pair.substr(0, eq), true).value_or("?"),
                eq == std::string::npos
                    ? ""
                    : util::PercentDecode(pair.substr(eq + 1), true).value_or("?"));
  }
  return out;
}

std::string Sha256UrlSafe(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  ::SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return util::Base64UrlEncode(
      std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool HaveCurl() { return RunProgram("/bin/sh", {"-c", "command -v curl"}).exit_code == 0; }

class SigninE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveCurl()) {
      if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true") {
        FAIL() << "curl is missing: install the curl package";
      }
      GTEST_SKIP() << "curl is missing (package curl)";
    }
    opener_ = home_.WriteFile("open-browser.sh",
                              "#!/bin/sh\n"
                              "curl -sL -o '" +
                                  home_.Join("page.html") +
                                  "' \"$1\"\n"
                                  "echo $? > '" +
                                  home_.Join("curl-status") + "'\n");
    ASSERT_EQ(::chmod(opener_.c_str(), 0755), 0);
  }

  RunOptions Options() const {
    RunOptions options = testing::HomeRunOptions(home_.path());
    options.env.insert({{"VELDRIN_ENDPOINT_CACHE_DIR", home_.Join("endpoints")},
                        {"VELDRIN_BASE_URL", platform_.base_url()},
                        {"VELDRIN_SITE", "sg"},
                        {"VELDRIN_BROWSER", opener_},
                        {"VELDRIN_NO_UPDATE_CHECK", "1"}});
    return options;
  }
  RunResult Run(const std::vector<std::string>& args) const {
    return RunProgram(VeldrinBinary(), args, Options());
  }
  std::optional<testing::RecordedRequest> Find(const std::string& method,
                                               const std::string& path) const {
    for (const auto& r : platform_.Requests()) {
      if (r.method == method && r.path == path) return r;
    }
    return std::nullopt;
  }

  TempDir home_;
  FakePlatform platform_;
  std::string opener_;
};

TEST_F(SigninE2E, BrowserLoginStatusAccountAndLogout) {
  const std::string token = util::Base64UrlEncode(R"({"alg":"none"})") + "." +
                            util::Base64UrlEncode(R"({"sub":"u-1","email":"dev@example.test"})") +
                            ".c2ln";
  // The authorization endpoint sends the browser back to the callback with the state it was
  // given, as the platform would; it refuses anything but S256. The token endpoint refuses a
  // verifier that does not hash to the challenge.
  platform_.Handle("GET", "/oauth/authorize", [](const testing::RecordedRequest& req) {
    const auto query = Form(util::ParseUrl(req.target)->query);
    testing::FakeReply reply;
    if (query.count("code_challenge_method") == 0 || query.at("code_challenge_method") != "S256") {
      reply.status = 400;
      return reply;
    }
    reply.status = 302;
    reply.headers = {{"Location", query.at("redirect_uri") + "?code=e2e-code&state=" +
                                      util::QueryEscape(query.at("state"))}};
    return reply;
  });
  platform_.Handle("POST", "/oauth/token", [this, token](const testing::RecordedRequest& req) {
    const auto authorize = Find("GET", "/oauth/authorize");
    const auto form = Form(req.body);
    testing::FakeReply reply;
    if (!authorize || form.count("code_verifier") == 0 ||
        Sha256UrlSafe(form.at("code_verifier")) !=
            Form(util::ParseUrl(authorize->target)->query).at("code_challenge")) {
      reply.status = 400;
      reply.body = R"({"error":"invalid_grant"})";
      return reply;
    }
    reply.body = R"({"access_token":")" + token +
                 R"(","refresh_token":"refresh-1","expires_in":3600,"token_type":"Bearer"})";
    return reply;
  });
  platform_.Route("POST", "/oauth/revoke", {{200, "{}"}});
  platform_.Route("GET", "/v1/user/me",
                  {{200, R"({"code":0,"data":{"email":"dev@example.test"}})"}});

  const RunResult r = Run({"login"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto authorize = Find("GET", "/oauth/authorize");
  ASSERT_TRUE(authorize);
  const auto query = Form(util::ParseUrl(authorize->target)->query);
  EXPECT_EQ(query.at("code_challenge_method"), "S256");
  EXPECT_EQ(query.at("response_type"), "code");
  const std::string redirect = query.at("redirect_uri");
  EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;
  EXPECT_NE(r.err.find("  " + platform_.base_url() + "/oauth/authorize?"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - 11), "Signed in.\n") << r.err;
  EXPECT_EQ(r.out, "");
  // The browser followed the redirect and got the success page from the callback listener.
  EXPECT_EQ(ReadFile(home_.Join("curl-status")), "0\n");
  EXPECT_NE(ReadFile(home_.Join("page.html")).find("You are signed in"), std::string::npos);

  const auto exchange = Find("POST", "/oauth/token");
  ASSERT_TRUE(exchange);
  const auto form = Form(exchange->body);
  EXPECT_EQ(form.at("grant_type"), "authorization_code");
  EXPECT_EQ(form.at("code"), "e2e-code");
  EXPECT_EQ(form.at("redirect_uri"), redirect);
  EXPECT_EQ(Sha256UrlSafe(form.at("code_verifier")), query.at("code_challenge"));
  const std::string stored = ReadFile(home_.Join("config/veldrin/credentials.json"));
  EXPECT_NE(stored.find(R"("access_token":")" + token + "\""), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"("base_url":")" + platform_.base_url() + "\""), std::string::npos);

  RunResult status = Run({"login", "status"});
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_EQ(status.err, "Signed in as dev@example.test.\n");

  RunResult again = Run({"login"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err, "Already signed in. Use `veldrin login --force` to sign in again.\n");

  RunResult me = Run({"user", "me"});
  EXPECT_EQ(me.exit_code, 0) << me.err;
  const auto account = Find("GET", "/v1/user/me");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->Header("Authorization"), "Bearer " + token);

  RunResult logout = Run({"logout"});
  EXPECT_EQ(logout.exit_code, 0) << logout.err;
  EXPECT_EQ(logout.err, "Signed out.\n");
  const auto revoke = Find("POST", "/oauth/revoke");
  ASSERT_TRUE(revoke);
  EXPECT_EQ(Form(revoke->body).at("token"), "refresh-1");
  EXPECT_EQ(platform_.Count("POST", "/oauth/revoke"), 1u);
  struct stat st {};
  EXPECT_NE(::stat(home_.Join("config/veldrin/credentials.json").c_str(), &st), 0);

  status = Run({"login", "status"});
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_EQ(status.err, "Not signed in. Run `veldrin login` to sign in.\n");
}

TEST_F(SigninE2E, SiteSwitchRemovesTheLoginAndTheEndpointCache) {
  home_.WriteFile("endpoints/endpoint-sg.json", "{}");
  ASSERT_TRUE(std::filesystem::create_directories(home_.Join("config/veldrin")));
  const std::string creds = home_.WriteFile(
      "config/veldrin/credentials.json",
      R"({"access_token":"a","refresh_token":"r","expires_at":0,"base_url":"https://x"})");
  ASSERT_EQ(::chmod(creds.c_str(), 0600), 0);

  RunOptions options = Options();
  options.env.erase("VELDRIN_SITE");
  RunResult unknown = RunProgram(VeldrinBinary(), {"site", "set", "eu"}, options);
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "Error: unknown site \"eu\": valid sites are sg, cn\n");

  // On a terminal the switch asks first; declining changes nothing.
  std::map<std::string, std::optional<std::string>> pty_env(options.env.begin(), options.env.end());
  pty_env["VELDRIN_SITE"] = std::nullopt;
  auto declined =
      testing::RunInPty(VeldrinBinary(), {"site", "set", "cn"}, pty_env, {{"[y/N] ", "n\n"}});
  EXPECT_FALSE(declined.timed_out) << declined.screen;
  EXPECT_EQ(declined.exit_code, 0) << declined.screen;
  EXPECT_NE(declined.screen.find("Cancelled; nothing was changed."), std::string::npos)
      << declined.screen;
  EXPECT_NE(ReadFile(creds), "");

  // Standard input is no terminal here: the switch goes ahead without a question.
  RunResult set = RunProgram(VeldrinBinary(), {"site", "set", "cn"}, options);
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.err.rfind("Switched to site cn (", 0), 0u) << set.err;
  EXPECT_EQ(ReadFile(creds), "");
  EXPECT_EQ(ReadFile(home_.Join("endpoints/endpoint-sg.json")), "");
  EXPECT_NE(ReadFile(home_.Join("config/veldrin/site.json")).find(R"("site": "cn")"),
            std::string::npos);

  RunResult list = RunProgram(VeldrinBinary(), {"site", "list"}, options);
  EXPECT_EQ(list.exit_code, 0) << list.err;
  const auto lines = util::Split(list.out, '\n');
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2].rfind("cn  ", 0), 0u);
  EXPECT_EQ(lines[2].back(), '*');
  EXPECT_NE(lines[1].back(), '*');
}

}  // namespace
}  // namespace veldrin
