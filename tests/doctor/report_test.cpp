#include "doctor/report.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "active_site_restorer.h"
#include "client/site_selection.h"
#include "client/sites.h"
#include "doctor/names.h"
#include "platform/paths.h"
#include "report_row_printer.h"
#include "settings/settings.h"
#include "shell/build_stamp.h"
#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "util/time_text.h"

namespace veldrin::doctor {
namespace {

TEST(FormatNameSet, ListsTheNamesThatAreOnInByteOrder) {
  const struct {
    const char* name;
    std::map<std::string, bool> names;
    const char* shown;
  } cases[] = {
      {"empty", {}, "(none)"},
      {"mixed", {{"b", true}, {"a", true}, {"c", false}}, "a, b"},
      {"all off", {{"c", false}}, ""},
      {"byte order", {{"b", true}, {"B", true}, {"a", true}}, "B, a, b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatNameSet(c.names), c.shown);
  }
}

class EnvRowsTest : public testing::CleanEnvTest {};

TEST_F(EnvRowsTest, UpdateChecksCountOnlyExactlyOne) {
  shell::BuildInfo build;
  build.edition = "ed-1";
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> vars;
    bool off_in_build;
    const char* shown;
  } cases[] = {
      {"nothing set", {}, false, "enabled"},
      {"off in the build",
       {{"VELDRIN_NO_UPDATE_CHECK", "1"}},
       true,
       "disabled in this build (ed-1)"},
      {"first name",
       {{"VELDRIN_NO_UPDATE_CHECK", "1"}},
       false,
       "disabled (VELDRIN_NO_UPDATE_CHECK=1)"},
      {"later name",
       {{"VELDRIN_NO_UPDATE_CHECK", "0"}, {"VELDRIN_DISABLE_UPDATE_CHECK", "1"}},
       false,
       "disabled (VELDRIN_DISABLE_UPDATE_CHECK=1)"},
      {"first that counts decides",
       {{"VELDRIN_SKIP_UPDATE_CHECK", "1"}, {"VELDRIN_DISABLE_UPDATE_CHECK", "1"}},
       false,
       "disabled (VELDRIN_SKIP_UPDATE_CHECK=1)"},
      {"true", {{"VELDRIN_NO_UPDATE_CHECK", "true"}}, false, "enabled"},
      {"zero", {{"VELDRIN_NO_UPDATE_CHECK", "0"}}, false, "enabled"},
      {"blank before", {{"VELDRIN_NO_UPDATE_CHECK", " 1"}}, false, "enabled"},
      {"empty", {{"VELDRIN_SKIP_UPDATE_CHECK", ""}}, false, "enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env;
    for (const auto& [name, value] : c.vars) env.Set(name, value);
    build.self_upgrade_disabled = c.off_in_build;
    EXPECT_EQ(DoctorEnvToggles(build), c.shown);
  }
}

TEST_F(EnvRowsTest, FirstSetVariableOfEachPairWins) {
  settings::Settings().base_url = "https://api.example.test";
  env_.Set("VELDRIN_PROXY", "");
  env_.Set("ALL_PROXY", "socks5://proxy.example.test:1080");
  env_.Set("HTTPS_PROXY", "http://one.example.test:3128");
  env_.Set("https_proxy", "http://two.example.test:3128");
  env_.Set("no_proxy", "localhost");
  const std::vector<ReportRow> want = {
      {"API base URL", "https://api.example.test"},
      {"Proxy", "socks5://proxy.example.test:1080"},
      {"HTTPS proxy", "http://one.example.test:3128"},
      {"HTTP proxy", "(unset)"},
      {"No proxy", "localhost"},
      {"Config folder override", home_.Join("config")},
  };
  EXPECT_EQ(EnvironmentRows(false), want);

  settings::Settings().base_url.clear();
  env_.Unset("VELDRIN_CONFIG_DIR");
  std::vector<ReportRow> rows = EnvironmentRows(false);
  EXPECT_EQ(rows.front(), (ReportRow{"API base URL", "(unset)"}));
  EXPECT_EQ(rows.back(), (ReportRow{"Config folder override", "(unset)"}));
}

TEST_F(EnvRowsTest, ProxyPasswordsShowOnlyWhenRevealed) {
  env_.Set("HTTP_PROXY", "http://user:hunter2@proxy.example.test:3128");
  EXPECT_EQ(EnvironmentRows(false)[3],
            (ReportRow{"HTTP proxy", "http://user:***@proxy.example.test:3128"}));
  EXPECT_EQ(EnvironmentRows(true)[3],
            (ReportRow{"HTTP proxy", "http://user:hunter2@proxy.example.test:3128"}));
}

// Two sections stand for the registered ones, so the report shows their place and order.
class FixedSection final : public DoctorSection {
 public:
  explicit FixedSection(std::vector<ReportRow> rows) : rows_(std::move(rows)) {}
  std::vector<ReportRow> Rows() const override { return rows_; }

 private:
  std::vector<ReportRow> rows_;
};

class ReportTest : public testing::CleanEnvTest {
 protected:
  ReportTest() {
    sections_.push_back(std::make_unique<FixedSection>(
        std::vector<ReportRow>{{"First section", "a"}, {"First section", "b"}}));
    sections_.push_back(
        std::make_unique<FixedSection>(std::vector<ReportRow>{{"Second section", "c"}}));
    env_.Set("VELDRIN_HOME", home_.Join("base"));
    env_.Set("TZ", "UTC");
    clock_.SetWall(*util::ParseRFC3339("2026-03-04T05:06:07Z"));
    client::CurrentSite() = client::SiteTable().at("sg");
    client::SiteSource() = "default";

    build_.edition = "test-edition";
    build_.edition_title = "Test edition";
    build_.edition_switch = true;
    build_.npm_package_name = "veldrin-test";
    build_.login_methods = {{"oauth", true}};
    build_.enabled_commands = {{"doctor", true}, {"code", true}, {"page", false}};
    build_.site_selection_enabled = true;
  }
  std::string Run(bool reveal, std::string* err = nullptr) {
    ReportOptions options{build_, reveal, &clock_, util::Context(), &sections_};
    std::ostringstream out, errs;
    DoctorRun(options, out, errs);
    if (err != nullptr) *err = errs.str();
    return out.str();
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  ActiveSiteRestorer site_restorer_;
  testing::FakeClock clock_;
  shell::BuildInfo build_;
  std::vector<std::unique_ptr<DoctorSection>> sections_;
};

TEST_F(ReportTest, PrintsEveryRowInOrder) {
  settings::Settings().base_url = "https://api.example.test";
  settings::Settings().access_token = "0123456789abcdef";
  home_.WriteFile(
      "config/veldrin/site.json",
      client::EncodeSiteSelection({"sg", "2026-01-01T00:00:00Z", "first-use-default", "0.9.0"}));
  env_.Set("VELDRIN_AGENT_TOKEN", "agent-0123456789");

  std::string err;
  const std::vector<std::string> lines = Lines(Run(false, &err));
  EXPECT_EQ(err, "");
  const client::SiteDefinition& sg = client::SiteTable().at("sg");
  const std::vector<std::string> want = {
      "Version: " +
          build_.FullVersionLine(shell::ClientVersion, shell::BuildCommit, shell::BuildTime),
      "Build variant: test-edition — Test edition",
      "Edition switch: yes",
      "Site support: yes",
      "Update checks: enabled",
      "Update package: veldrin-test",
      "Update registry: —",
      "Sign-in methods: oauth",
      "Commands: code, doctor",
      "Edition note: —",
      "RUNTIME",
      "Executable: " + *platform::ExecutablePath(),
      "Site: sg — " + sg.name,
      "Site source: default",
      "Site API URL: " + sg.api_base_url,
      "Site web URL: " + sg.web_base_url,
      "VELDRIN_SITE: (unset)",
      "VELDRIN_NO_SITE_PROMPT: (unset)",
      "UNAVAILABLE",
      "GATEWAY",
      "Site selected at: 2026-01-01T00:00:00Z",
      "Site selected by: first-use-default",
      "Site selected with: 0.9.0",
      "API base URL: https://api.example.test",
      "Proxy: (unset)",
      "HTTPS proxy: (unset)",
      "HTTP proxy: (unset)",
      "No proxy: (unset)",
      "Config folder override: " + home_.Join("config"),
      "Token: valid",
      "Access token: 0123…cdef",
      "Online check: skipped (run with --reveal to check)",
      "VELDRIN_AGENT_TOKEN: agen…6789",
      "First section: a",
      "First section: b",
      "Second section: c",
      "Log folder: " + home_.Join("base/logs"),
      "Time: 2026-03-04 05:06:07 +0000",
  };
  ASSERT_EQ(lines.size(), want.size()) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    if (want[i] == "RUNTIME") {
      EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(Runtime and OS: .+ \(linux/\w+\))")))
          << lines[i];
    } else if (want[i] == "UNAVAILABLE") {
      EXPECT_TRUE(lines[i].starts_with("Unavailable commands: ")) << lines[i];
    } else if (want[i] == "GATEWAY") {
      EXPECT_TRUE(lines[i].starts_with("Gateway: ")) << lines[i];
    } else {
      EXPECT_EQ(lines[i], want[i]);
    }
  }
  // The log folder is made as the report is built.
  EXPECT_TRUE(platform::CanonicalPath(home_.Join("base/logs")));
}

TEST_F(ReportTest, WithoutSiteSupportTheEnvironmentFollowsTheBuildRows) {
  build_.site_selection_enabled = false;
  const std::vector<std::string> lines = Lines(Run(false));
  ASSERT_GT(lines.size(), 13u);
  EXPECT_EQ(lines[3], "Site support: no");
  EXPECT_TRUE(lines[11].starts_with("Executable: ")) << lines[11];
  EXPECT_EQ(lines[12], "API base URL: (unset)");
  // Without a token the login is one row, and no online check follows.
  EXPECT_EQ(lines[18], "Login: not signed in");
  EXPECT_EQ(lines[19], "First section: a");
}

TEST_F(ReportTest, RevealWarnsOnStandardErrorFirst) {
  std::string err;
  const std::string out = Run(true, &err);
  EXPECT_EQ(err, "Warning: this report shows your secrets in full; do not share it.\n");
  EXPECT_TRUE(out.starts_with("Version: ")) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos);
}

}  // namespace
}  // namespace veldrin::doctor
