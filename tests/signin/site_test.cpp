/*
 * Checks the commands that show, list and switch the active site, through their output and the
 * files they leave. A switch saves the selection, then removes the stored login and the endpoint
 * cache, and does not alter the site of the running process. Because of this, tests change the
 * process's site with Activate and the saved one with Set. SavedSite reads the selection back from
 * disk, and err_ holds what the last Set wrote.
 */
#include "signin/site.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "client/resolve.h"
#include "settings/settings.h"
#include "signin_fixture.h"
#include "util/strings.h"

namespace veldrin::signin {
namespace {

class SiteTest : public SigninTest {
 protected:
  void SetUp() override {
    SigninTest::SetUp();
    settings::Settings().base_url = client::SiteTable().at("sg").api_base_url;
  }
  // Site and base URL are two separate globals, and the commands read both, so they are moved
  // together. The base fixture resets the site around each test, and SetUp the URL.
  void Activate(const std::string& id) {
    client::CurrentSite() = client::SiteTable().at(id);
    settings::Settings().base_url = client::CurrentSite().api_base_url;
  }
  // answer becomes the whole input, so an empty one means end of input at once. terminal tells the
  // command whether that input counts as interactive. Clearing err_ first lets a test compare the
  // text of a single call.
  util::Status Set(const std::string& arg, bool yes = false, bool terminal = false,
                   const std::string& answer = "") {
    std::istringstream in(answer);
    err_.str("");
    return RunSiteSet(arg, {yes}, in, terminal, err_);
  }
  // Gives site and origin joined, such as "cn/site-set". A failed load and an absent selection
  // both give an empty string.
  std::string SavedSite() {
    auto saved = client::LoadSiteSelection();
    return saved && *saved ? (*saved)->site + "/" + (*saved)->selected_by : "";
  }
  void StoreLogin() { Store({"a", "r", 0, settings::Settings().base_url}); }

  std::ostringstream err_;
};

std::string Show() {
  std::ostringstream out;
  EXPECT_TRUE(RunSiteShow(out));
  return out.str();
}

TEST_F(SiteTest, ShowWritesTheActiveSiteAndHowItWasChosen) {
  const client::SiteDefinition& sg = client::SiteTable().at("sg");
  const std::string head =
      "Site:             sg\n"
      "Name:             " +
      sg.name +
      "\n"
      "Chosen by:        default\n"
      "API base URL:     " +
      sg.api_base_url +
      "\n"
      "Web base URL:     " +
      client::WebURL() + "\n";
  EXPECT_EQ(Show(), head + "Saved selection:  none; `veldrin site set sg` saves the active site\n");

  ASSERT_TRUE(client::SaveSiteSelection("sg", client::kSelectedBySiteSet));
  // The time of the save is not fixed, so it is read back and put into the expected text.
  auto saved = client::LoadSiteSelection();
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ(Show(), head + "Saved selection:  " + (*saved)->selected_at + " (site-set)\n");

  // An unreadable selection reads as none.
  ASSERT_EQ(std::remove(client::SiteSelectionPath().c_str()), 0);
  // A dangling link leaves a directory entry that cannot be opened, which differs from having no
  // file at all.
  ASSERT_EQ(::symlink("/nonexistent", client::SiteSelectionPath().c_str()), 0);
  EXPECT_NE(Show().find("Saved selection:  none; `veldrin site set sg`"), std::string::npos);
}

TEST_F(SiteTest, ShowListsTheChinaSitesLimitsAndModels) {
  Activate("cn");
  client::SiteSource() = "flag";
  settings::Settings().base_url = "http://127.0.0.1:9";  // a flag in effect shows as it is
  const client::SiteDefinition& cn = client::CurrentSite();
  std::vector<std::string> models;
  for (const auto& m : cn.models) {
    // A model that is both default and small is labelled as default.
    models.push_back(m.id + (m.is_default ? " (default)" : m.small ? " (small)" : ""));
  }
  const std::string text = Show();
  // Values start at column 23 here, because "Unavailable commands:" has 21 characters plus two
  // blanks. The page for sg lacks that row, and its longest label, "Saved selection:", puts them
  // at 18.
  EXPECT_NE(text.find("Site:                  cn\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Chosen by:             flag\n"), std::string::npos);
  EXPECT_NE(text.find("API base URL:          http://127.0.0.1:9\n"), std::string::npos);
  EXPECT_NE(text.find("Unavailable commands:  page\n"), std::string::npos);
  EXPECT_NE(text.find("Models:                " + util::Join(models, ", ") + "\n"),
            std::string::npos);
  EXPECT_NE(text.find(" (default)"), std::string::npos);
  EXPECT_NE(text.find(" (small)"), std::string::npos);
  EXPECT_NE(text.find("`veldrin site set cn`"), std::string::npos);
}

TEST_F(SiteTest, ListMarksTheActiveSite) {
  for (const std::string active : {"sg", "cn"}) {
    SCOPED_TRACE(active);
    Activate(active);
    std::ostringstream out;
    ASSERT_TRUE(RunSiteList(out));
    std::vector<std::string> lines = util::Split(out.str(), '\n');
    // Header, two sites and the empty piece after the final line end.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("SITE  NAME", 0), 0u) << lines[0];
    EXPECT_EQ(lines[3], "");
    for (size_t i = 1; i <= 2; ++i) {
      const std::string id = client::SiteIDs()[i - 1];
      const client::SiteDefinition& site = client::SiteTable().at(id);
      EXPECT_EQ(lines[i].rfind(id + "  ", 0), 0u);
      EXPECT_NE(lines[i].find(site.api_base_url), std::string::npos);
      EXPECT_NE(lines[i].find(site.web_base_url), std::string::npos);
      const bool marked = lines[i].back() == '*';
      EXPECT_EQ(marked, id == active) << lines[i];
    }
  }
}

TEST_F(SiteTest, SwitchingRemovesTheLoginAndTheEndpointCache) {
  // The question is put just when the input is a terminal and --yes is absent; the third row
  // switches although its input says n. Accepted answers are y and yes, in any case and with
  // blanks around them. Anything else cancels, including end of input and a line of 70000 letters
  // y.
  const struct {
    std::string name;
    std::string arg;
    bool yes;
    bool terminal;
    std::string answer;
    bool switches;
  } cases[] = {
      {"--yes", "cn", true, true, "", true},
      {"blanks around the id", " cn\t", true, false, "", true},
      {"input is no terminal", "cn", false, false, "n\n", true},
      {"answer Y", "cn", false, true, "Y\n", true},
      {"answer yes with blanks", "cn", false, true, "  YeS \n", true},
      {"answer y without a line end", "cn", false, true, "y", true},
      {"answer n", "cn", false, true, "n\n", false},
      {"empty answer", "cn", false, true, "\n", false},
      {"end of input", "cn", false, true, "", false},
      {"another word", "cn", false, true, "sure\n", false},
      {"an overlong line", "cn", false, true, std::string(70000, 'y') + "\n", false},
  };
  const client::SiteDefinition& cn = client::SiteTable().at("cn");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous round saved, or a cancelled round would still find cn. The result
    // is ignored because the first round has no file to remove.
    std::remove(client::SiteSelectionPath().c_str());
    StoreLogin();
    FillEndpointCache();
    // Cancelling is not an error: the command succeeds in all rows, and just the text and the
    // files tell the outcomes apart.
    ASSERT_TRUE(Set(c.arg, c.yes, c.terminal, c.answer));
    const std::string question = c.terminal && !c.yes
                                     ? "Switch from site sg (" + client::SiteTable().at("sg").name +
                                           ") to cn (" + cn.name +
                                           ")? This removes the stored login. [y/N] "
                                     : "";
    if (c.switches) {
      EXPECT_EQ(err_.str(), question + "Switched to site cn (" + cn.name + "): API " +
                                cn.api_base_url + ", web " + cn.web_base_url +
                                ". Run `veldrin login` to sign in there.\n");
      EXPECT_EQ(SavedSite(), "cn/site-set");
    } else {
      EXPECT_EQ(err_.str(), question + "Cancelled; nothing was changed.\n");
      EXPECT_EQ(SavedSite(), "");
    }
    EXPECT_EQ(CredentialsExist(), !c.switches);
    EXPECT_EQ(EndpointCacheKept(), !c.switches);
    // The running process keeps its site.
    EXPECT_EQ(client::CurrentSite().id, "sg");
  }
}

TEST_F(SiteTest, NamingTheActiveSiteOnlySavesIt) {
  Activate("cn");
  StoreLogin();
  // The answer n would cancel if the question were asked, so the saved choice proves that it was
  // not.
  ASSERT_TRUE(Set("cn", false, true, "n\n"));
  EXPECT_EQ(err_.str(), "Site cn (" + client::CurrentSite().name +
                            ") is already active; the choice is saved.\n");
  // The origin differs from that of a real switch, which lets a reader of the file tell the two
  // apart.
  EXPECT_EQ(SavedSite(), "cn/site-set-unchanged");
  EXPECT_TRUE(CredentialsExist());
  EXPECT_TRUE(EndpointCacheKept());

  // The site from a flag is the active one: naming the default site switches.
  ASSERT_TRUE(Set("sg", true));
  EXPECT_EQ(SavedSite(), "sg/site-set");
  EXPECT_FALSE(CredentialsExist());
}

TEST_F(SiteTest, UnknownIdsAndFailedSavesChangeNothing) {
  StoreLogin();
  // Ids are case-sensitive. Blanks around them are trimmed before the lookup and in the message,
  // while an inner blank as in "c n" stays.
  for (const std::string bad : {"CN", "eu", "", "c n"}) {
    SCOPED_TRACE(bad);
    auto st = Set(bad, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(),
              "unknown site \"" + std::string(util::TrimSpace(bad)) + "\": valid sites are sg, cn");
  }
  // A folder where the selection file belongs makes the save fail.
  ASSERT_EQ(::mkdir(client::SiteSelectionPath().c_str(), 0700), 0);
  auto st = Set("cn", true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text().rfind("save the site selection: ", 0), 0u) << st.error().Text();
  // The selection is saved before anything is removed. With the reverse order, a failed save would
  // cost the user the login without a switch.
  EXPECT_TRUE(CredentialsExist());
  EXPECT_TRUE(EndpointCacheKept());
  EXPECT_EQ(err_.str(), "");
}

// A login left behind is only ever sent to the base URL it was issued for.
TEST_F(SiteTest, SwitchStandsWhenTheLoginCannotBeRemoved) {
  ASSERT_TRUE(std::filesystem::create_directories(home_.Join("config/veldrin")));
  // A folder in place of the credentials file cannot be unlinked. Logout reports this as an error,
  // but here the switch still succeeds and its message does not mention it.
  ASSERT_EQ(::mkdir(client::CredentialsPath().c_str(), 0700), 0);
  FillEndpointCache();
  const client::SiteDefinition& cn = client::SiteTable().at("cn");
  ASSERT_TRUE(Set("cn", true));
  EXPECT_EQ(err_.str(), "Switched to site cn (" + cn.name + "): API " + cn.api_base_url + ", web " +
                            cn.web_base_url + ". Run `veldrin login` to sign in there.\n");
  EXPECT_EQ(SavedSite(), "cn/site-set");
  // The cache is cleared although removing the login failed before the command ended.
  EXPECT_FALSE(EndpointCacheKept());
}

TEST_F(SiteTest, CommandTreeChecksTheArgumentsOfSetOnly) {
  // Just set counts its arguments; show, list and the bare command accept surplus words. In the
  // row with -y, sg is already the active site, so the call saves the choice without a switch.
  const struct {
    std::vector<std::string> words;
    std::string error;  // empty: success
  } cases[] = {
      {{"set"}, "accepts 1 arg(s), received 0"},
      {{"set", "sg", "cn"}, "accepts 1 arg(s), received 2"},
      {{"set", "-y", "sg"}, ""},
      {{"show", "extra", "words"}, ""},
      {{"list", "extra"}, ""},
      {{"extra"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    // A new command tree per row keeps a parsed flag such as -y from carrying over into the next
    // one.
    auto cmd = NewSiteCommand();
    std::ostringstream out, err;
    cmd->SetOut(&out);
    cmd->SetErr(&err);
    auto st = cmd->Execute(c.words);
    EXPECT_EQ(st ? "" : st.error().Text(), c.error);
  }
  EXPECT_TRUE(cli::HasAnnotation(*NewSiteCommand(), "offline", "true"));
}

}  // namespace
}  // namespace veldrin::signin
