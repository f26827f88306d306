/*
 * Checks signing in and the status report against stored credentials. RunLogin receives the
 * browser step as a function, so the fixture passes one that counts its calls and returns a
 * prepared login or a failure. The tests then look at the notice in err_, the stored credentials
 * and the endpoint cache, which must be emptied only when the user changes. Settings, the
 * credentials file and the cache last beyond a single call, so loops over cases reset what they
 * depend on.
 */
#include "signin/login.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "client/guards.h"
#include "settings/settings.h"
#include "signin_fixture.h"
#include "support/fake_platform.h"

namespace veldrin::signin {
namespace {

constexpr const char* kBase = "https://api.example.test";

// Expiry times are seconds since 1970. This one is still ahead while a test runs, whereas the 1
// used in other cases is long past.
int64_t InAnHour() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() +
         3600;
}

class LoginTest : public SigninTest {
 protected:
  // The two settings are written after the base set-up, so they hold whatever that does to the
  // settings.
  void SetUp() override {
    SigninTest::SetUp();
    settings::Settings().base_url = kBase;
    settings::Settings().proxy = "socks5://proxy.test:1080";
  }
  util::Status Login(bool force) {
    return RunLogin(util::Context(), {force}, build_, err_,
                    [this](const util::Context&, const std::string& base, const std::string& proxy,
                           std::ostream&) -> util::Result<client::Credentials> {
                      ++sign_ins_;
                      EXPECT_EQ(base, settings::Settings().base_url);
                      EXPECT_EQ(proxy, "socks5://proxy.test:1080");
                      if (!next_) return util::Failf("the browser never came back");
                      return *next_;
                    });
  }
  client::Credentials Signed(const std::string& subject) {
    return {MakeJWT(R"({"sub":")" + subject + R"("})"), "refresh", InAnHour(), kBase};
  }

  shell::BuildInfo build_ = shell::PublicEdition();
  std::ostringstream err_;
  int sign_ins_ = 0;
  // Empty until a test fills it, and an empty value makes the browser step fail.
  std::optional<client::Credentials> next_;
};

TEST_F(LoginTest, KeepsOrReplacesTheStoredLogin) {
  // The cache is cleared when a stored login is replaced by one with another subject. The site
  // doesn't decide it: "ann" moving over from another site keeps the cache. A stored token whose
  // subject can't be read counts as a different user, while a first login has no one to differ
  // from.
  const struct {
    std::string name;
    std::optional<client::Credentials> stored;
    bool force;
    std::string new_subject;
    bool signs_in;
    bool cache_cleared;
  } cases[] = {
      {"usable login is kept", Signed("ann"), false, "ann", false, false},
      {"forced, same user", Signed("ann"), true, "ann", true, false},
      {"forced, another user", Signed("ann"), true, "bob", true, true},
      {"login of another site",
       client::Credentials{MakeJWT(R"({"sub":"ann"})"), "r", InAnHour(), "https://api.other.test"},
       false, "bob", true, true},
      {"login of another site, same user",
       client::Credentials{MakeJWT(R"({"sub":"ann"})"), "r", InAnHour(), "https://api.other.test"},
       false, "ann", true, false},
      {"expired without refresh token",
       client::Credentials{MakeJWT(R"({"sub":"ann"})"), "", 1, kBase}, false, "ann", true, false},
      {"stored token without subject, new one with", client::Credentials{"opaque", "", 1, kBase},
       false, "bob", true, true},
      {"first login", std::nullopt, false, "bob", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the login left by the row before; the "first login" row depends on finding none.
    std::remove(client::CredentialsPath().c_str());
    // An earlier row may have emptied the cache, and a clearing can be seen only if it was filled.
    FillEndpointCache();
    err_.str("");
    sign_ins_ = 0;
    if (c.stored) Store(*c.stored);
    next_ = Signed(c.new_subject);

    ASSERT_TRUE(Login(c.force));
    EXPECT_EQ(sign_ins_, c.signs_in ? 1 : 0);
    EXPECT_EQ(EndpointCacheKept(), !c.cache_cleared);
    auto now = client::LoadCredentials();
    ASSERT_TRUE(now);
    if (c.signs_in) {
      EXPECT_EQ(err_.str(), "Signed in.\n");
      // Compares the whole encoded login, so a lost refresh token, expiry or site shows up as well
      // as a wrong token.
      EXPECT_EQ(client::EncodeCredentials(*now), client::EncodeCredentials(*next_));
    } else {
      EXPECT_EQ(err_.str(), "Already signed in. Use `veldrin login --force` to sign in again.\n");
      EXPECT_EQ(client::EncodeCredentials(*now), client::EncodeCredentials(*c.stored));
    }
  }
}

TEST_F(LoginTest, RenewsAStaleLoginInsteadOfSigningIn) {
  testing::FakePlatform platform;
  settings::Settings().base_url = platform.base_url();
  // The fixture's proxy is cleared so that the renewal request goes straight to the fake platform.
  settings::Settings().proxy = "";
  platform.Route("POST", client::kTokenPath,
                 {{200, R"({"access_token":"renewed","refresh_token":"r2","expires_in":3600})"}});
  // Expired, but with a refresh token for this same site, which is what makes renewal possible. In
  // the table above, an expired login without one leads to a new sign-in.
  Store({MakeJWT(R"({"sub":"ann"})"), "r1", 1, platform.base_url()});
  ASSERT_TRUE(RunLogin(util::Context(), {false}, build_, err_,
                       [](const util::Context&, const std::string&, const std::string&,
                          std::ostream&) -> util::Result<client::Credentials> {
                         ADD_FAILURE() << "signed in again";
                         return util::Failf("no");
                       }));
  EXPECT_EQ(err_.str(), "Already signed in. Use `veldrin login --force` to sign in again.\n");
  EXPECT_EQ(client::LoadCredentials()->access_token, "renewed");
  // "renewed" is not a token with a readable subject, and the cache still stays: a renewal isn't
  // treated as a change of user.
  EXPECT_TRUE(EndpointCacheKept());
}

TEST_F(LoginTest, FailuresStoreNothing) {
  Store(Signed("ann"));
  // The raw text of the file is kept, so that even a rewrite with different content would be
  // noticed after all the failures.
  const std::string before = testing::ReadFile(client::CredentialsPath());

  // next_ is still empty here, so the browser step runs and fails. This is the one call counted at
  // the end.
  auto failed = Login(true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "sign-in failed: the browser never came back");

  // A method that is listed but set to false is refused just like one that is absent, and the
  // message names the edition.
  build_.login_methods = {{"oauth", false}, {"agent-token", true}};
  auto refused = Login(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "the openveld-public build does not offer sign-in through the browser");
  build_.login_methods.clear();
  EXPECT_FALSE(Login(true));

  // Brings the browser login back, so that the next refusal can come only from the empty base URL.
  build_ = shell::PublicEdition();
  settings::Settings().base_url = "";
  auto no_base = Login(true);
  ASSERT_FALSE(no_base);
  EXPECT_EQ(no_base.error().Text(), client::RequireBaseURL().error().Text());

  // Just the first attempt reached the browser; the refusals for the login method and the base URL
  // came before it.
  EXPECT_EQ(sign_ins_, 1);
  EXPECT_EQ(testing::ReadFile(client::CredentialsPath()), before);
  EXPECT_TRUE(EndpointCacheKept());
}

// A dotfile manager links the configuration folder; a file in its place fails before the
// browser step.
TEST_F(LoginTest, TheConfigurationFolderMayBeALinkAndIsCheckedBeforeTheBrowser) {
  const std::string real = home_.Join("dotfiles/veldrin");
  std::filesystem::create_directories(real);
  std::filesystem::create_directories(home_.Join("linked"));
  std::filesystem::create_symlink(real, home_.Join("linked/veldrin"));
  home_.WriteFile("a-file", "");
  // The login is stored in a "veldrin" folder below config_dir. For "linked" that folder is itself
  // the link. For "linked/veldrin/sub" the path runs through the link, and the missing folders are
  // created on its far side.
  const struct {
    const char* name;
    std::string config_dir;
    bool ok;
    int sign_ins;
  } cases[] = {
      {"the folder is a link", home_.Join("linked"), true, 1},
      {"a link above a missing folder", home_.Join("linked/veldrin/sub"), true, 1},
      {"a file in its place", home_.Join("a-file"), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_.Set("VELDRIN_CONFIG_DIR", c.config_dir);
    sign_ins_ = 0;
    next_ = Signed("ann");
    // Forced, so a login that is already stored can't spare the browser step and upset the count.
    auto st = Login(true);
    EXPECT_EQ(sign_ins_, c.sign_ins);
    if (c.ok) {
      ASSERT_TRUE(st) << st.error().Text();
      EXPECT_TRUE(client::LoadCredentials());
    } else {
      ASSERT_FALSE(st);
      // Checks the start of the message only; what follows the colon is left open.
      EXPECT_EQ(st.error().Text().rfind("could not store the new login: ", 0), 0u)
          << st.error().Text();
    }
  }
  // Looks in the link's target, which shows that the login was written through the link and didn't
  // replace it.
  EXPECT_TRUE(std::filesystem::exists(real + "/credentials.json"));
  EXPECT_TRUE(std::filesystem::exists(real + "/sub/veldrin/credentials.json"));
}

TEST_F(LoginTest, StatusNamesTheUserWhenTheTokenCarriesAnAddress) {
  // The address is shown only if the claim is a string, so the number 7 counts as no address. An
  // expired login without a refresh token and one for another site both read as not signed in.
  const struct {
    std::string name;
    std::optional<client::Credentials> stored;
    std::string notice;
  } cases[] = {
      {"nothing stored", std::nullopt, "Not signed in. Run `veldrin login` to sign in.\n"},
      {"with e-mail",
       client::Credentials{MakeJWT(R"({"email":"ann@example.test"})"), "", InAnHour(), kBase},
       "Signed in as ann@example.test.\n"},
      {"without e-mail",
       client::Credentials{MakeJWT(R"({"sub":"ann","email":7})"), "", InAnHour(), kBase},
       "Signed in (no e-mail address is known for this login).\n"},
      {"expired, no refresh token",
       client::Credentials{MakeJWT(R"({"email":"a@b"})"), "", 1, kBase},
       "Not signed in. Run `veldrin login` to sign in.\n"},
      {"another site's login",
       client::Credentials{MakeJWT(R"({"email":"a@b"})"), "", InAnHour(), "https://api.other.test"},
       "Not signed in. Run `veldrin login` to sign in.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(client::CredentialsPath().c_str());
    if (c.stored) Store(*c.stored);
    // Empties the notice of the row before, since all rows share one stream.
    err_.str("");
    // Not being signed in is a normal answer and still succeeds. Only the missing base URL below
    // makes the status command fail.
    ASSERT_TRUE(RunLoginStatus(util::Context(), err_));
    EXPECT_EQ(err_.str(), c.notice);
  }
  settings::Settings().base_url = "";
  EXPECT_FALSE(RunLoginStatus(util::Context(), err_));
}

}  // namespace
}  // namespace veldrin::signin
