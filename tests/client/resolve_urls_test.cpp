/*
 * Tests how the client checks its base URL and derives the websocket and web addresses from the
 * settings, the current site and the environment. These tests have no fixture, so those that
 * change the shared settings or the current site put them back themselves.
 */
#include <gtest/gtest.h>

#include "client/resolve.h"
#include "client/sites.h"
#include "settings/settings.h"
#include "support/scoped_env.h"
#include "util/url.h"

namespace veldrin::client {
namespace {

using testing::ScopedEnv;

TEST(ValidateBaseURL, AcceptsHttpsAndLocalHttpOnly) {
  const struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://api.example.com", true},
      {"https://", true},
      {"HTTPS://api.example.com/base", true},
      {"http://localhost:8080", true},
      {"http://127.0.0.1", true},
      {"http://[::1]:9000", true},
      {"http://api.example.com", false},
      {"http://localhost.evil.com", false},
      {"ftp://localhost", false},
      {"api.example.com", false},
      {"localhost:8080", false},
      {"http://[::1", false},
      {"https://host:port", false},
      {"http://exa mple.com", false},
      {"http://bob:pw@localhost", false},
      {"https://bob@api.example.com", false},
      {"https://api.example.com/a@b", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(static_cast<bool>(ValidateBaseURL(c.url)), c.ok);
  }
}

TEST(ValidateBaseURL, RefusalNamesTheWholeText) {
  auto err = ValidateBaseURL("http://api.example.com/v1");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Text(),
            "invalid base URL \"http://api.example.com/v1\": use https (http only for localhost, "
            "127.0.0.1 or ::1)");
}

TEST(ValidateBaseURL, UserInformationIsRefusedWithoutEchoingIt) {
  // The last address also has a bad port and plain http to a remote host, yet it gets the same
  // message: user information is reported ahead of the other faults.
  for (const char* url : {"http://bob:pw@127.0.0.1:8080", "https://bob:pw@api.example.com/v1",
                          "http://bob:pw@api.example.com:bad"}) {
    SCOPED_TRACE(url);
    auto err = ValidateBaseURL(url);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().Text(), "invalid base URL \"" + util::MaskUserInfo(url) +
                                      "\": user information (a name or password before \"@\") "
                                      "is not accepted");
    // The expected text above is built with MaskUserInfo itself, so this separate check proves
    // that the password is really gone.
    EXPECT_EQ(err.error().Text().find("pw"), std::string::npos);
  }
}

TEST(WebsocketURL, KeepsHostAndPortAndReplacesThePath) {
  // Only the path is replaced: the port stays, and so does the query, as ?q=1 shows. A base that
  // cannot be parsed gives an empty string instead of an error.
  const struct {
    const char* base;
    const char* path;
    const char* want;
  } cases[] = {
      {"https://api.example.com/base/path", "/ws/v1", "wss://api.example.com/ws/v1"},
      {"https://api.example.com:8443", "/ws", "wss://api.example.com:8443/ws"},
      {"http://127.0.0.1:3000/x", "/rt", "ws://127.0.0.1:3000/rt"},
      {"HTTPS://api.example.com?q=1", "/rt", "wss://api.example.com/rt?q=1"},
      {"::bad", "/rt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    settings::Settings().base_url = c.base;
    EXPECT_EQ(WebsocketURL(c.path), c.want);
  }
  // The settings object is shared by the whole process, so the last row's "::bad" must not stay
  // behind.
  settings::Settings().base_url.clear();
}

TEST(WebURL, OverrideThenSiteThenDefault) {
  ScopedEnv env;
  // All the slashes at the end are removed, not just one.
  env.Set("VELDRIN_WEB_URL", "https://web.example.com///");
  EXPECT_EQ(WebURL(), "https://web.example.com");
  env.Unset("VELDRIN_WEB_URL");
  // A copy, since CurrentSite() hands out the shared object that the next lines change.
  const SiteDefinition saved = CurrentSite();
  CurrentSite().web_base_url = "https://site.example.com/";
  EXPECT_EQ(WebURL(), "https://site.example.com");
  CurrentSite().web_base_url.clear();
  EXPECT_EQ(WebURL(), kDefaultWebURL);
  // Reached even when a check above fails, because EXPECT_EQ does not end the test.
  CurrentSite() = saved;
}

}  // namespace
}  // namespace veldrin::client
