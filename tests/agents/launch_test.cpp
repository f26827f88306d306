#include "agents/launch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "agents/code_cmd.h"
#include "installers/opencode.h"
#include "installers/registration.h"
#include "platform/files.h"
#include "provision/installer.h"
#include "provision/layout.h"
#include "support/clean_env.h"
#include "support/temp_dir.h"

namespace veldrin::agents {
namespace {

using Args = std::vector<std::string>;

TEST(BuildAgentArgs, InjectsTheModelAndAFlagEffortUnlessTheArgumentsCarryThem) {
  AgentSpec entry;
  entry.effort.mode = "flag";
  entry.effort.flag = "--variant";
  AgentSpec env_effort;
  env_effort.effort.mode = "env";
  env_effort.effort.env = "EFFORT";
  env_effort.effort.flag = "--variant";
  AgentSpec own_flag;
  own_flag.model_flag = "-M";

  const struct {
    const char* name;
    const AgentSpec& entry;
    std::string model;
    std::string effort;
    Args args;
    Args want;
  } cases[] = {
      {"model only", entry, "m1", "", {}, {"--model", "m1"}},
      {"model given as two words", entry, "m1", "", {"--model", "y"}, {"--model", "y"}},
      {"model given joined", entry, "m1", "", {"--model=y"}, {"--model=y"}},
      {"a longer flag is not the model flag",
       entry,
       "m1",
       "",
       {"--modelx"},
       {"--model", "m1", "--modelx"}},
      {"a subcommand stays first",
       entry,
       "m1",
       "high",
       {"run", "x"},
       {"run", "--model", "m1", "--variant", "high", "x"}},
      {"an option first", entry, "m1", "", {"-p", "x"}, {"--model", "m1", "-p", "x"}},
      {"an empty first argument stays first",
       entry,
       "m1",
       "",
       {"", "x"},
       {"", "--model", "m1", "x"}},
      {"effort given joined",
       entry,
       "m1",
       "high",
       {"--variant=low"},
       {"--model", "m1", "--variant=low"}},
      {"effort given as two words", entry, "", "high", {"--variant", "low"}, {"--variant", "low"}},
      {"nothing to add", entry, "", "", {"a", "-b"}, {"a", "-b"}},
      {"effort by variable is no argument", env_effort, "m1", "high", {}, {"--model", "m1"}},
      {"the entry's model flag",
       own_flag,
       "m1",
       "high",
       {"--model", "y"},
       {"-M", "m1", "--model", "y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildAgentArgs(c.entry, c.model, c.effort, c.args), c.want);
  }
}

TEST(HasInfoOption, KnowsTheHelpAndVersionWordsAnywhere) {
  const struct {
    Args args;
    bool want;
  } cases[] = {
      {{}, false},
      {{"-V"}, true},
      {{"run", "-h"}, true},
      {{"-v"}, true},
      {{"x", "--help"}, true},
      {{kAgentInfoOption}, true},
      {{"--version"}, false},
      {{"-hv"}, false},
      {{"--help=1"}, false},
      {{"help"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(HasInfoOption(c.args), c.want);
  }
}

TEST(ReadVendorManifest, TakesTheFirstOwnerControlledFileUpToFiveParentsUp) {
  // The executable sits six folders down: bin, then l1 to l5 above it.
  const std::string nested = "l5/l4/l3/l2/l1/bin";
  const struct {
    const char* name;
    std::vector<std::string> files;  // relative to the top, each holding its own name
    std::vector<std::string> group_writable;
    std::string want;  // the file read, "" for none
  } cases[] = {
      {"none", {}, {}, ""},
      {"beside the executable",
       {"l5/l4/l3/l2/l1/bin/shared/veldrin-manifest.json"},
       {},
       "l5/l4/l3/l2/l1/bin/shared/veldrin-manifest.json"},
      {"in the package folder beside",
       {"l5/l4/l3/l2/l1/veldrin-catalog/shared/manifest.json",
        "l5/l4/l3/l2/l1/shared/veldrin-manifest.json"},
       {},
       "l5/l4/l3/l2/l1/veldrin-catalog/shared/manifest.json"},
      {"the fifth parent",
       {"l5/shared/veldrin-manifest.json"},
       {},
       "l5/shared/veldrin-manifest.json"},
      {"beside the fifth parent",
       {"veldrin-catalog/shared/manifest.json"},
       {},
       "veldrin-catalog/shared/manifest.json"},
      {"the sixth parent is too far", {"shared/veldrin-manifest.json"}, {}, ""},
      {"a group-writable file is passed over",
       {"l5/l4/l3/l2/l1/bin/shared/veldrin-manifest.json", "l5/l4/shared/veldrin-manifest.json"},
       {"l5/l4/l3/l2/l1/bin/shared/veldrin-manifest.json"},
       "l5/l4/shared/veldrin-manifest.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir top;
    const std::string exe = top.WriteFile(nested + "/veldrin", "");
    for (const std::string& file : c.files) top.WriteFile(file, file);
    for (const std::string& file : c.group_writable) {
      ASSERT_TRUE(platform::SetMode(top.Join(file), 0664));
    }
    const std::optional<VendorManifest> got = ReadVendorManifestFor(exe);
    if (c.want.empty()) {
      EXPECT_FALSE(got.has_value()) << got->path;
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->path, top.Join(c.want));
    EXPECT_EQ(got->data, c.want);
  }
}

class OpencodeEnvTest : public testing::CleanEnvTest {
 protected:
  OpencodeEnvTest() {
    env_.Set("VELDRIN_HOME", home_.Join("base"));
    env_.Set("OPENCODE_CONFIG_CONTENT", "inherited");  // reserved: the launch sets it
    env_.Set("OPENAI_API_KEY", "sk-user");             // reserved
    env_.Set("VELDRIN_TOKEN", "client-token");         // withheld from the agent
    env_.Set("KEEP_ME", "1");
  }

  static std::map<std::string, std::string> Entries(const std::vector<std::string>& env) {
    std::map<std::string, std::string> out;
    for (const std::string& entry : env) {
      const size_t eq = entry.find('=');
      EXPECT_EQ(out.count(entry.substr(0, eq)), 0u) << "twice: " << entry;
      out[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return out;
  }

  std::string SettingsFile() const {
    return home_.Join("base/share/opencode/catalog/opencode.json");
  }
};

TEST_F(OpencodeEnvTest, InformationRunGetsTheSwitchesAndFoldersButNoDocuments) {
  auto env = BuildOpencodeEnv("", "", true);
  ASSERT_TRUE(env) << env.error().Text();
  const auto entries = Entries(*env);
  EXPECT_EQ(entries.at("KEEP_ME"), "1");
  for (const char* gone :
       {"OPENAI_API_KEY", "VELDRIN_TOKEN", "OPENCODE_CONFIG_CONTENT", "OPENCODE_AUTH_CONTENT"}) {
    EXPECT_EQ(entries.count(gone), 0u) << gone;
  }
  EXPECT_EQ(entries.at(kOpencodeNoAutoUpdateVar), "1");
  EXPECT_EQ(entries.at(kOpencodeNoModelsFetchVar), "1");
  EXPECT_EQ(entries.at(kOpencodeSettingsVar), SettingsFile());
  EXPECT_EQ(entries.at(kOpencodeConfigDirVar), provision::SharedVendorPath());
  EXPECT_EQ(testing::ReadFile(SettingsFile()), "{}\n");
  EXPECT_EQ(testing::ModeOf(SettingsFile()) & 0777, 0600u);
  EXPECT_EQ(testing::ModeOf(home_.Join("base/share/opencode/catalog")) & 0777, 0700u);
  EXPECT_EQ(testing::ModeOf(provision::SharedVendorPath()) & 0777, 0700u);
}

TEST_F(OpencodeEnvTest, SettingsFileIsWrittenOnlyWhenMissingOrEmpty) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {{"", "{}\n"}, {"{\"theme\":\"x\"}", "{\"theme\":\"x\"}"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    home_.WriteFile("base/share/opencode/catalog/opencode.json", c.before);
    ASSERT_TRUE(BuildOpencodeEnv("", "", true));
    EXPECT_EQ(testing::ReadFile(SettingsFile()), c.after);
  }
}

TEST_F(OpencodeEnvTest, LaunchCarriesBothDocumentsForTheGateway) {
  auto env = BuildOpencodeEnv("gw-key", "openai/gpt-5.4-mini", false);
  ASSERT_TRUE(env) << env.error().Text();
  const auto entries = Entries(*env);
  const auto auth = nlohmann::json::parse(entries.at(kOpencodeAuthContentVar));
  EXPECT_EQ(auth.at("openai"), (nlohmann::json{{"key", "gw-key"}, {"type", "api"}}));
  const auto config = nlohmann::json::parse(entries.at(kOpencodeConfigContentVar));
  EXPECT_EQ(config.at("small_model"), "openai/gpt-5.4-mini");
  EXPECT_EQ(config.at("provider").at("openai").at("options").at("apiKey"), "gw-key");
  EXPECT_EQ(config.at("provider").at("openai").at("options").at("baseURL"),
            "https://app.sg.openveld.com/v1");
}

TEST_F(OpencodeEnvTest, LaunchWithoutAKeyFails) {
  auto env = BuildOpencodeEnv("", "", false);
  ASSERT_FALSE(env);
  EXPECT_NE(env.error().Text().find("build the opencode credentials"), std::string::npos)
      << env.error().Text();
}

// An installer that records whether it was touched.
class RecordingInstaller final : public provision::AgentInstaller {
 public:
  explicit RecordingInstaller(std::string name) : name_(std::move(name)) {}
  util::Result<std::string> EnsureInstalled(const util::Context&) override {
    ++touched;
    return util::Failf("not installed");
  }
  util::Status ForceInstall(const util::Context&) override {
    ++touched;
    return {};
  }
  std::string Name() const override { return name_; }
  util::Status Reset(const util::Context&) override {
    ++touched;
    return util::Failf("busy");
  }
  std::string UpgradeMessage() const override { return ""; }
  int touched = 0;

 private:
  std::string name_;
};

constexpr const char* kCatalog = R"yaml(version: 3
defaultAgent: claude
agents:
  claude:
    kind: claude
    models:
      - {id: sonnet, label: Sonnet, value: claude-sonnet-x, default: true}
      - {id: haiku, label: Haiku}
  opencode:
    kind: opencode
    effort: {mode: flag, flag: "--variant", allowed: [low, high]}
    models:
      - {id: openai/gpt-5.5, label: GPT-5.5}
  other:
    kind: other
  lonely:
    kind: claude
)yaml";

class CodeRunTest : public testing::CleanEnvTest {
 protected:
  CodeRunTest() {
    env_.Set("VELDRIN_HOME", home_.Join("base"));
    env_.Set("VELDRIN_ENDPOINT_CACHE_DIR", home_.Join("endpoints"));
    env_.Set("VELDRIN_CATALOG", home_.WriteFile("agents.yaml", kCatalog));
    installers::RegisterAgentInstallers();
    provision::RegisterInstaller(other_);
  }

  std::shared_ptr<RecordingInstaller> other_ = std::make_shared<RecordingInstaller>("other");
};

TEST_F(CodeRunTest, UnknownChoicesFailListingTheChoices) {
  const struct {
    CodeRequest request;
    const char* error;
  } cases[] = {
      {{.agent = "nope"}, "unknown agent \"nope\" (available: claude, lonely, opencode, other)"},
      {{.agent = "lonely"},
       "no installer for agent \"lonely\" (installers: claude, opencode, other)"},
      {{.agent = "claude", .model = "Sonnet"},
       "unknown model \"Sonnet\" for agent \"claude\" (available: sonnet, haiku)"},
      {{.agent = "claude", .small_model = "opus"},
       "unknown small model \"opus\" for agent \"claude\" (available: sonnet, haiku)"},
      {{.agent = "opencode", .effort = "medium"},
       "unknown effort \"medium\" for agent \"opencode\" (available: low, high)"},
      {{.agent = "other"}, "agent \"other\" has no launcher"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const util::Status status = RunCode({}, platform::SystemClock(), c.request);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), c.error);
  }
  EXPECT_EQ(other_->touched, 0);
}

TEST_F(CodeRunTest, UpgradeAndResetPickTheInstallerOfTheAgent) {
  std::ostringstream out;
  ASSERT_TRUE(RunCodeUpgrade({}, "opencode", true, out));
  EXPECT_EQ(out.str(), installers::OpencodeUpgradeMessage() + "\n");

  const struct {
    util::Status status;
    const char* error;
  } cases[] = {
      {RunCodeUpgrade({}, "nope", false, out),
       "unknown agent \"nope\" (available: claude, lonely, opencode, other)"},
      {RunCodeUpgrade({}, "other", false, out), "agent \"other\" cannot be upgraded from here"},
      {RunCodeReset({}, "nope"),
       "unknown agent \"nope\" (available: claude, lonely, opencode, other)"},
      {RunCodeReset({}, "other"), "reset agent \"other\": busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ASSERT_FALSE(c.status);
    EXPECT_EQ(c.status.error().Text(), c.error);
  }
  EXPECT_EQ(other_->touched, 1) << "only the reset of a known agent reaches its installer";
}

}  // namespace
}  // namespace veldrin::agents
