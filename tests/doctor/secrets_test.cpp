#include "doctor/secrets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "active_site_restorer.h"
#include "client/api_call.h"
#include "client/credentials.h"
#include "client/site_selection.h"
#include "client/sites.h"
#include "doctor/names.h"
#include "platform/clock.h"
#include "report_row_printer.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_platform.h"

namespace veldrin::doctor {
namespace {

using testing::FakePlatform;
using testing::FakeReply;

TEST(MaskSecret, ShowsOnlyTheEndsOfLongSecretsUnlessRevealed) {
  const std::string forty = "abcd" + std::string(32, 'x') + "wxyz";
  const struct {
    std::string secret;
    bool reveal;
    std::string shown;
  } cases[] = {
      {"", false, ""},
      {"", true, ""},
      {"a", false, "*"},
      {"12345678", false, "********"},
      {"123456789", false, "1234…6789"},
      {forty, false, "abcd…wxyz"},
      {forty, true, forty},
      {"12345678", true, "12345678"},
      // Bytes are counted, not characters: "é" is two bytes.
      {"éééé", false, "********"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secret + (c.reveal ? " revealed" : ""));
    EXPECT_EQ(MaskSecret(c.secret, c.reveal), c.shown);
  }
}

class SiteRowsTest : public testing::CleanEnvTest {
 protected:
  void WriteSelection(const client::SiteSelection& selection) {
    home_.WriteFile("config/veldrin/site.json", client::EncodeSiteSelection(selection));
  }
  ActiveSiteRestorer site_restorer_;
};

TEST_F(SiteRowsTest, ShowsTheActiveSiteAndItsSavedSelection) {
  client::SiteDefinition site;
  site.id = "sg";
  site.name = "Singapore";
  site.api_base_url = "https://api.example.test";
  site.web_base_url = "https://web.example.test";
  site.unavailable_commands = {"page", "drive"};
  site.routes = {{"p1", "/v1", "", ""}, {"p2", "/v2", "", ""}};
  site.models = {{"m1", "", "p1", true, false},
                 {"m2", "", "p1", false, false},
                 {"m3", "", "p2", false, true},
                 {"m4", "", "p2", true, true}};
  client::CurrentSite() = site;
  client::SiteSource() = "flag";
  env_.Set("VELDRIN_SITE", "cn");
  WriteSelection({"sg", "2026-01-02T03:04:05Z", "site-set", "1.2.3"});

  const std::vector<ReportRow> want = {
      {"Site", "sg — Singapore"},
      {"Site source", "flag"},
      {"Site API URL", "https://api.example.test"},
      {"Site web URL", "https://web.example.test"},
      {"VELDRIN_SITE", "cn"},
      {"VELDRIN_NO_SITE_PROMPT", "(unset)"},
      {"Unavailable commands", "page, drive"},
      {"Gateway", "2 routes, 4 models: m1(*), m2, m3(s), m4(*s)"},
      {"Site selected at", "2026-01-02T03:04:05Z"},
      {"Site selected by", "site-set"},
      {"Site selected with", "1.2.3"},
  };
  EXPECT_EQ(DoctorSiteSection(), want);
}

TEST_F(SiteRowsTest, EmptyListsAndMissingSelectionHaveTheirTexts) {
  client::SiteDefinition site;
  site.id = "cn";
  site.name = "China";
  client::CurrentSite() = site;
  client::SiteSource() = "default";
  env_.Set("VELDRIN_NO_SITE_PROMPT", "");

  std::vector<ReportRow> rows = DoctorSiteSection();
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[5], (ReportRow{"VELDRIN_NO_SITE_PROMPT", "(unset)"}));
  EXPECT_EQ(rows[6], (ReportRow{"Unavailable commands", "(none)"}));
  EXPECT_EQ(rows[7], (ReportRow{"Gateway", "no routes and no models"}));
  EXPECT_EQ(rows[8], (ReportRow{"Saved site", "no saved selection"}));

  // Routes without models still give the summary, with no items.
  site.routes = {{"p1", "/v1", "", ""}};
  client::CurrentSite() = site;
  EXPECT_EQ(DoctorSiteSection()[7], (ReportRow{"Gateway", "1 routes, 0 models: "}));

  // A selection without the client's version shows the dash; an unreadable one reads as none.
  WriteSelection({"cn", "2026-01-02T03:04:05Z", "first-use-default", ""});
  rows = DoctorSiteSection();
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[10], (ReportRow{"Site selected with", "—"}));
  home_.WriteFile("config/veldrin/site.json", "{not json");
  rows = DoctorSiteSection();
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[8], (ReportRow{"Saved site", "no saved selection"}));
}

class CredentialRowsTest : public testing::CleanEnvTest {
 protected:
  CredentialRowsTest() {
    build_.login_methods = {{"oauth", true}};
    settings::Settings().base_url = platform_.base_url();
    settings::Settings().access_token = kToken;
  }
  size_t KeyRequests() const { return platform_.Count("POST", client::kAPIKeyPath); }

  static constexpr const char* kToken = "tok-0123456789-abcdefghij-0123456789-end";
  shell::BuildInfo build_;
  FakePlatform platform_;
};

TEST_F(CredentialRowsTest, WithoutATokenOnlyTheLoginRow) {
  settings::Settings().access_token.clear();
  for (bool reveal : {false, true}) {
    SCOPED_TRACE(reveal);
    EXPECT_EQ(DoctorCredentials(build_, reveal, util::Context()),
              (std::vector<ReportRow>{{"Login", "not signed in"}}));
  }
  EXPECT_EQ(KeyRequests(), 0u);
}

TEST_F(CredentialRowsTest, MaskedWithoutRevealAndNoRequest) {
  ASSERT_TRUE(client::SaveCredentials({kToken, "refresh-secret-1234", 0, platform_.base_url()}));
  const std::vector<ReportRow> want = {
      {"Token", "valid"},
      {"Access token", "tok-…-end"},
      {"Online check", "skipped (run with --reveal to check)"},
  };
  EXPECT_EQ(DoctorCredentials(build_, false, util::Context()), want);
  EXPECT_EQ(KeyRequests(), 0u);
}

TEST_F(CredentialRowsTest, RevealShowsTheTokensAndChecksOnline) {
  ASSERT_TRUE(client::SaveCredentials({kToken, "refresh-secret-1234", 0, platform_.base_url()}));
  platform_.Route("POST", client::kAPIKeyPath,
                  {FakeReply{200, R"({"code":"SUCCESS","data":{"key":"gw-key-1"}})"}});
  const std::vector<ReportRow> want = {
      {"Token", "valid"},
      {"Access token", kToken},
      {"Refresh token", "refresh-secret-1234"},
      {"Gateway key", "gw-key-1"},
  };
  EXPECT_EQ(DoctorCredentials(build_, true, util::Context()), want);
  ASSERT_EQ(KeyRequests(), 1u);
  EXPECT_EQ(platform_.Requests().at(0).Header("Authorization"), std::string("Bearer ") + kToken);
}

TEST_F(CredentialRowsTest, RevealWithoutStoredRefreshTokenAddsNoRow) {
  platform_.Route("POST", client::kAPIKeyPath, {FakeReply{200, R"({"key":"k"})"}});
  // No file at all, then a file whose refresh token is empty.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::vector<ReportRow> rows = DoctorCredentials(build_, true, util::Context());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (ReportRow{"Gateway key", "k"}));
    ASSERT_TRUE(client::SaveCredentials({kToken, "", 0, platform_.base_url()}));
  }
}

TEST_F(CredentialRowsTest, FailedCheckBecomesItsRow) {
  platform_.Route("POST", client::kAPIKeyPath,
                  {FakeReply{200, R"({"code":"QUOTA","message":"over the limit"})"}});
  EXPECT_EQ(DoctorOnlineTokenCheck(build_, true, util::Context()),
            (ReportRow{"Online check",
                       "failed (API key request failed (status 200): QUOTA — over the limit)"}));
}

TEST_F(CredentialRowsTest, CheckEndsAtTheDeadline) {
  platform_.Route("POST", client::kAPIKeyPath,
                  {FakeReply{.status = 200, .body = "{}", .delay = std::chrono::seconds(1)}});
  // The command's own context ends first here; the check's 15 seconds would be kept otherwise.
  const util::Context ended = util::Context().WithDeadline(platform::SystemClock().Now());
  const ReportRow row = DoctorOnlineTokenCheck(build_, true, ended);
  EXPECT_EQ(row.label, "Online check");
  EXPECT_TRUE(row.value.starts_with("failed (request API key: ")) << row.value;
  EXPECT_TRUE(row.value.ends_with(")")) << row.value;
}

TEST_F(CredentialRowsTest, BuildsWithoutOAuthNeverCheck) {
  for (const auto& methods :
       std::vector<std::map<std::string, bool>>{{}, {{"oauth", false}}, {{"password", true}}}) {
    build_.login_methods = methods;
    EXPECT_EQ(DoctorOnlineTokenCheck(build_, true, util::Context()),
              (ReportRow{"Online check", "not offered by this build"}));
  }
  EXPECT_EQ(KeyRequests(), 0u);
}

TEST_F(CredentialRowsTest, SecretVariablesAreMaskedInTheirOrder) {
  env_.Set("VELDRIN_STUDIO_API_KEY", "studio-key-0123456789");
  env_.Set("VELDRIN_TOKEN", "short");
  env_.Set("VELDRIN_ACCESS_TOKEN", "");
  env_.Set("VELDRIN_AGENT_KEY", "agent-key-abcdef");
  EXPECT_EQ(DoctorSecretEnvRows(false), (std::vector<ReportRow>{
                                            {"VELDRIN_TOKEN", "*****"},
                                            {"VELDRIN_AGENT_KEY", "agen…cdef"},
                                            {"VELDRIN_STUDIO_API_KEY", "stud…6789"},
                                        }));
  EXPECT_EQ(DoctorSecretEnvRows(true), (std::vector<ReportRow>{
                                           {"VELDRIN_TOKEN", "short"},
                                           {"VELDRIN_AGENT_KEY", "agent-key-abcdef"},
                                           {"VELDRIN_STUDIO_API_KEY", "studio-key-0123456789"},
                                       }));
}

}  // namespace
}  // namespace veldrin::doctor
