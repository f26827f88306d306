#include "client/site_selection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "client/sites.h"
#include "shell/build_info.h"
#include "support/clean_env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::client {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;

class SiteSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::RegisterBuildInfo(shell::PublicEdition());
    testing::UnsetClientVariables(env_);
    env_.Set("VELDRIN_CONFIG_DIR", dir_.Join("config"));
    CurrentSite() = SiteTable().at("sg");
    SiteSource() = "default";
  }
  std::string WriteSelection(const std::string& text) {
    return dir_.WriteFile("config/veldrin/site.json", text);
  }
  TempDir dir_;
  ScopedEnv env_;
};

TEST(SiteTable, HoldsTheTwoSitesByExactId) {
  EXPECT_EQ(SiteTable().size(), 2u);
  EXPECT_EQ(SiteTable().count("SG"), 0u);
  EXPECT_EQ(SiteTable().count(" sg"), 0u);
  EXPECT_EQ(SiteIDList(), "sg, cn");
  const SiteDefinition& sg = SiteTable().at("sg");
  EXPECT_TRUE(sg.unavailable_commands.empty());
  EXPECT_TRUE(sg.routes.empty());
  EXPECT_TRUE(sg.models.empty());
}

TEST(SiteTable, ChinaSiteRoutesAndModels) {
  const SiteDefinition& cn = SiteTable().at("cn");
  EXPECT_EQ(cn.unavailable_commands, std::vector<std::string>{"page"});
  ASSERT_EQ(cn.routes.size(), 4u);
  EXPECT_EQ(cn.routes.front().provider, "corvane");
  EXPECT_EQ(cn.routes.back().provider, "zhipu");
  for (const SiteRoute& route : cn.routes) {
    EXPECT_EQ(route.base_path, "/v1");
    EXPECT_EQ(route.protocol, "openai");
  }
  ASSERT_EQ(cn.models.size(), 7u);
  const bool defaults[] = {true, false, false, false, false, false, false};
  const bool smalls[] = {false, false, true, false, false, false, false};
  for (size_t i = 0; i < cn.models.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cn.models[i].is_default, defaults[i]);
    EXPECT_EQ(cn.models[i].small, smalls[i]);
    bool routed = false;
    for (const SiteRoute& route : cn.routes)
      routed = routed || route.provider == cn.models[i].provider;
    EXPECT_TRUE(routed) << cn.models[i].provider;
  }
  EXPECT_EQ(cn.models[6].label, "GLM 5.1");
  EXPECT_EQ(cn.models[6].provider, "zhipu");
}

TEST_F(SiteSelectionTest, ChoiceOrderFlagThenEnvironmentThenFileThenDefault) {
  const struct {
    const char* name;
    const char* flag;
    const char* env;     // nullptr: unset
    const char* file;    // nullptr: no file
    const char* site;    // expected id
    const char* source;  // expected source
  } cases[] = {
      {"nothing", "", nullptr, nullptr, "sg", "default"},
      {"flag", "cn", nullptr, nullptr, "cn", "flag"},
      {"flag is trimmed", " cn ", nullptr, nullptr, "cn", "flag"},
      {"blank flag counts as none", "  ", "cn", nullptr, "cn", "env"},
      {"flag beats environment", "sg", "cn", nullptr, "sg", "flag"},
      {"environment beats file", "", "sg", R"({"site":"cn"})", "sg", "env"},
      {"file", "", nullptr, R"({"site":"cn","selected_by":"x"})", "cn", "file"},
      {"unknown id in file", "", nullptr, R"({"site":"xx"})", "sg", "default"},
      {"corrupt file", "", nullptr, "{not json", "sg", "default"},
      {"unknown keys ignored", "", nullptr, R"({"site":"cn","extra":1})", "cn", "file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ::unlink(SiteSelectionPath().c_str());
    if (c.env != nullptr) env_.Set("VELDRIN_SITE", c.env);
    if (c.file != nullptr) WriteSelection(c.file);
    auto applied = ApplySiteChoice(c.flag);
    ASSERT_TRUE(applied) << applied.error().Text();
    EXPECT_EQ(applied->site.id, c.site);
    EXPECT_EQ(applied->source, c.source);
    EXPECT_EQ(CurrentSite().id, c.site);
    EXPECT_EQ(SiteSource(), c.source);
    env_.Unset("VELDRIN_SITE");
  }
}

TEST_F(SiteSelectionTest, UnknownFlagOrEnvironmentValueIsAnErrorAndChangesNothing) {
  WriteSelection(R"({"site":"cn"})");
  auto flag = ApplySiteChoice("CN");
  ASSERT_FALSE(flag);
  EXPECT_EQ(flag.error().Text(), "unknown site \"CN\" given with --site (valid: sg, cn)");
  env_.Set("VELDRIN_SITE", "eu");
  auto env = ApplySiteChoice("");
  ASSERT_FALSE(env);
  EXPECT_EQ(env.error().Text(), "unknown site \"eu\" in VELDRIN_SITE (valid: sg, cn)");
  EXPECT_EQ(CurrentSite().id, "sg");
  EXPECT_EQ(SiteSource(), "default");
}

TEST_F(SiteSelectionTest, SymbolicLinkIsNotRead) {
  const std::string target = dir_.WriteFile("elsewhere.json", R"({"site":"cn"})");
  ASSERT_TRUE(std::filesystem::create_directories(dir_.Join("config/veldrin")));
  ASSERT_EQ(::symlink(target.c_str(), SiteSelectionPath().c_str()), 0);
  EXPECT_FALSE(LoadSiteSelection());
  auto applied = ApplySiteChoice("");
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->source, "default");
  // A save replaces the link with a file of its own and leaves the link's target alone.
  ASSERT_TRUE(SaveSiteSelection("sg", kSelectedBySiteSet));
  struct stat st;
  ASSERT_EQ(::lstat(SiteSelectionPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(target), R"({"site":"cn"})");
}

TEST_F(SiteSelectionTest, MissingFileIsNoSelectionAndNoError) {
  auto loaded = LoadSiteSelection();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->has_value());
}

TEST_F(SiteSelectionTest, SaveWritesOwnerOnlyFileWithKeysInOrder) {
  ASSERT_TRUE(SaveSiteSelection("cn", kSelectedByChooser));
  const std::string text = ReadFile(SiteSelectionPath());
  EXPECT_EQ(text.find("{\n  \"site\": \"cn\",\n  \"selected_at\": \""), 0u) << text;
  EXPECT_NE(text.find("\",\n  \"selected_by\": \"first-use-chooser\",\n  \"cli_version\": \""),
            std::string::npos)
      << text;
  EXPECT_NE(text.back(), '\n');
  struct stat st;
  ASSERT_EQ(::stat(SiteSelectionPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir_.Join("config/veldrin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Join("config/veldrin")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(SiteSelectionTest, EncodingLeavesOutAnEmptyVersion) {
  EXPECT_EQ(EncodeSiteSelection({"sg", "2026-01-02T03:04:05Z", "site-set", ""}),
            "{\n  \"site\": \"sg\",\n  \"selected_at\": \"2026-01-02T03:04:05Z\",\n"
            "  \"selected_by\": \"site-set\"\n}");
}

TEST_F(SiteSelectionTest, SaveRefusesAnUnknownSite) {
  auto saved = SaveSiteSelection("xx", kSelectedBySiteSet);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Text(), "unknown site \"xx\" (valid: sg, cn)");
  EXPECT_FALSE(std::filesystem::exists(SiteSelectionPath()));
}

TEST(ChooseSiteInteractive, AnswersTable) {
  const struct {
    const char* input;
    const char* site;  // nullptr: error
  } cases[] = {
      {"1\n", "sg"}, {"sg\n", "sg"}, {"SG\n", "sg"}, {" Sg \n", "sg"}, {"\n", "sg"},
      {"", "sg"},    {"2\n", "cn"},  {"cn\n", "cn"}, {"3\n", nullptr}, {"eu\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    auto chosen = ChooseSiteInteractive(in, out);
    if (c.site == nullptr) {
      ASSERT_FALSE(chosen);
      EXPECT_NE(chosen.error().Text().find("(valid: sg, cn)"), std::string::npos);
    } else {
      ASSERT_TRUE(chosen) << chosen.error().Text();
      EXPECT_EQ(*chosen, c.site);
    }
  }
}

TEST(ChooseSiteInteractive, PromptListsBothSitesAndMarksTheDefault) {
  std::istringstream in("\n");
  std::ostringstream out;
  ASSERT_TRUE(ChooseSiteInteractive(in, out));
  EXPECT_EQ(out.str(),
            "\nChoose the site you work with:\n"
            "  1) sg  Singapore  (default)\n"
            "  2) cn  China\n"
            "Site [1-2, sg/cn] (Enter for sg): ");
}

TEST(ChooseSiteInteractive, ErrorNamesTheLowerCasedAnswer) {
  std::istringstream in("  EU \n");
  std::ostringstream out;
  auto chosen = ChooseSiteInteractive(in, out);
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().Text(), "unknown site choice \"eu\" (valid: sg, cn)");
}

}  // namespace
}  // namespace veldrin::client
