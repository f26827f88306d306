#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "client/site_selection.h"
#include "client/sites.h"
#include "cmd/groups.h"
#include "cmd/registry.h"
#include "cmd/root.h"
#include "settings/settings.h"
#include "shell/build_info.h"
#include "shell/services.h"
#include "support/clean_env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::cmd {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(FindFlagValue, Table) {
  const struct {
    std::vector<std::string> words;
    const char* want;
  } cases[] = {
      {{"--site", "cn", "drive"}, "cn"},
      {{"drive", "--site=cn"}, "cn"},
      {{"drive", "--site"}, ""},
      {{"--site="}, ""},
      {{"--site", "--token"}, "--token"},
      {{"drive", "--", "--site", "cn"}, ""},
      {{"--site", "cn", "--site", "sg"}, "cn"},
      {{"--site=sg", "--site", "cn"}, "sg"},
      {{"-s", "cn"}, ""},
      {{"--sitex", "cn"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(FindFlagValue(c.words, "--site"), c.want);
  }
}

// Runs the entry in-process with a registry and edition of the test's own.
class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::RegisterBuildInfo(shell::PublicEdition());
    CommandRegistry().clear();
    testing::UnsetClientVariables(env_);
    env_.Set("VELDRIN_CONFIG_DIR", dir_.Join("config"))
        .Set("HOME", dir_.path())
        .Set("VELDRIN_ENV_FILE", dir_.Join("none.env"))
        .Set("VELDRIN_NO_SITE_PROMPT", "1");
    client::CurrentSite() = client::SiteTable().at("sg");
    client::SiteSource() = "default";
    settings::Settings() = settings::ClientSettings{};
  }

  shell::BuildInfo Edition(std::initializer_list<const char*> names,
                           const std::string& edition = "test") {
    shell::BuildInfo info = shell::PublicEdition();
    info.edition = edition;
    info.enabled_commands.clear();
    for (const char* name : names) info.enabled_commands[name] = true;
    return info;
  }

  static CommandConstructor Leaf(const std::string& name, std::vector<std::string>* trace) {
    return [name, trace] {
      auto cmd = std::make_unique<cli::Command>(name, "probe " + name);
      cmd->run = [name, trace](cli::Command&, const cli::Args&,
                               const cli::RunContext&) -> util::Status {
        trace->push_back("run " + name);
        return {};
      };
      return cmd;
    };
  }

  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(EntryTest, RegistryKeepsTheFirstRegistration) {
  std::vector<std::string> trace;
  RegisterCommand("probe", Leaf("probe", &trace));
  RegisterCommand("probe", Leaf("other", &trace));
  ASSERT_EQ(CommandRegistry().size(), 1u);
  auto root = NewRootCommand(Edition({"probe"}));
  ASSERT_TRUE(root) << root.error().Text();
  EXPECT_NE((*root)->FindChild("probe"), nullptr);
  EXPECT_EQ((*root)->FindChild("other"), nullptr);
}

TEST_F(EntryTest, RegistryAndBuildMustAgree) {
  std::vector<std::string> trace;
  const struct {
    const char* name;
    std::vector<std::string> registered;
    std::vector<const char*> enabled;
    std::string edition;
    const char* error;  // nullptr: success
  } cases[] = {
      {"agree", {"a", "b"}, {"a", "b"}, "test", nullptr},
      {"unlisted sorted",
       {"zeta", "alpha", "a"},
       {"a"},
       "test",
       "edition test does not list the registered commands: alpha, zeta"},
      {"undeclared sorted",
       {"a"},
       {"a", "zz", "bb"},
       "test",
       "edition test enables commands without a registration: bb, zz"},
      {"dev only warns", {"a"}, {"a", "zz", "bb"}, "dev", nullptr},
      {"unavailable on the site is neither added nor reported",
       {"a"},
       {"a", "page"},
       "test",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRegistry().clear();
    client::CurrentSite() =
        client::SiteTable().at(std::string(c.name).find("unavailable") == 0 ? "cn" : "sg");
    for (const auto& name : c.registered) RegisterCommand(name, Leaf(name, &trace));
    shell::BuildInfo info = Edition({}, c.edition);
    for (const char* name : c.enabled) info.enabled_commands[name] = true;
    std::ostringstream err;
    auto root = NewRootCommand(info);
    if (c.error == nullptr) {
      ASSERT_TRUE(root) << root.error().Text();
    } else {
      ASSERT_FALSE(root);
      EXPECT_EQ(root.error().Text(), c.error);
    }
  }
}

TEST_F(EntryTest, ARegisteredNameSwitchedOffIsUnlisted) {
  std::vector<std::string> trace;
  RegisterCommand("a", Leaf("a", &trace));
  shell::BuildInfo info = Edition({});
  info.enabled_commands["a"] = false;
  auto root = NewRootCommand(info);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().Text(), "edition test does not list the registered commands: a");
}

TEST_F(EntryTest, ConstructorReturningNothingStopsTheStartUp) {
  RegisterCommand("a", [] { return std::unique_ptr<cli::Command>(); });
  auto root = NewRootCommand(Edition({"a"}));
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().Text(), "the constructor of the a command returned nothing");
}

TEST_F(EntryTest, ALineThatNamesAGroupConstructsOnlyThatGroup) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> built;
  } cases[] = {
      {{"b", "x"}, {"b"}},
      {{"-o", "json", "--token=t", "a"}, {"a"}},
      {{"--help", "a"}, {"a"}},
      {{"__complete", "b", ""}, {"b"}},
      {{"__complete", "-t", "x", "a", "--o"}, {"a"}},
      // The whole tree: no group named, or one not (yet) named, or no group of that name.
      {{}, {"a", "b"}},
      {{"--help"}, {"a", "b"}},
      {{"help", "a"}, {"a", "b"}},
      {{"__complete", "a"}, {"a", "b"}},
      {{"__complete", "-o", ""}, {"a", "b"}},
      {{"bogus"}, {"a", "b"}},
      {{"--", "a"}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    CommandRegistry().clear();
    std::vector<std::string> built, runs;
    for (const char* name : {"a", "b"}) {
      RegisterCommand(name, [name, &built, &runs] {
        built.push_back(name);
        return Leaf(name, &runs)();
      });
    }
    auto root = NewRootCommand(Edition({"a", "b"}), c.words);
    ASSERT_TRUE(root) << root.error().Text();
    EXPECT_EQ(built, c.built);
  }
}

TEST_F(EntryTest, PageIsAnUnknownCommandOnTheChinaSite) {
  std::vector<std::string> trace;
  RegisterCommand("page", Leaf("page", &trace));
  RegisterCommand("version", NewVersionCommand);
  std::ostringstream out, err;
  ASSERT_TRUE(client::ApplySiteChoice("cn"));
  auto root = NewRootCommand(Edition({"page", "version"}));
  ASSERT_TRUE(root);
  EXPECT_EQ((*root)->FindChild("page"), nullptr);
  auto executed = (*root)->Execute({"page"});
  ASSERT_FALSE(executed);
  EXPECT_EQ(executed.error().Text(), "unknown command \"page\" for \"veldrin\"");
}

TEST_F(EntryTest, HooksRunRootFirstThenGroupThenCommand) {
  std::vector<std::string> trace;
  RegisterCommand("grp", ScopeGuard("grp", [&trace] {
                    auto group = std::make_unique<cli::Command>("grp", "group");
                    group->persistent_pre_run = [&trace](cli::Command&, const cli::Args&,
                                                         const cli::RunContext&) {
                      trace.push_back("group hook");
                      return util::Status{};
                    };
                    auto leaf = std::make_unique<cli::Command>("leaf", "leaf");
                    leaf->run = [&trace](cli::Command&, const cli::Args&, const cli::RunContext&) {
                      trace.push_back("run leaf");
                      return util::Status{};
                    };
                    group->AddCommand(std::move(leaf));
                    return group;
                  }));
  env_.Set("VELDRIN_SCOPE_GRP", "true");
  auto root = NewRootCommand(Edition({"grp"}));
  ASSERT_TRUE(root);
  cli::RunFunc site_step = (*root)->persistent_pre_run;
  (*root)->persistent_pre_run = [&trace, site_step](cli::Command& cmd, const cli::Args& args,
                                                    const cli::RunContext& run) {
    trace.push_back("root");
    return site_step(cmd, args, run);
  };
  // The scope's answer is kept for the run, in the run's services.
  const shell::Services services(Edition({"grp"}), "1.0.0");
  auto executed = (*root)->Execute({"grp", "leaf"}, {util::Context(), &services});
  ASSERT_TRUE(executed) << executed.error().Text();
  EXPECT_EQ(trace, (std::vector<std::string>{"root", "group hook", "run leaf"}));
  // The non-offline command went through the first-use site step, which saved the default.
  auto saved = client::LoadSiteSelection();
  ASSERT_TRUE(saved && saved->has_value());
  EXPECT_EQ((*saved)->selected_by, client::kSelectedByDefault);

  // A disabled scope stops the command after the root step and before the group's own hook.
  trace.clear();
  env_.Set("VELDRIN_SCOPE_GRP", "false");
  const shell::Services later(Edition({"grp"}), "1.0.0");
  auto refused = (*root)->Execute({"grp", "leaf"}, {util::Context(), &later});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(util::ErrorKind::kPermissionDenied)) << refused.error().Text();
  EXPECT_EQ(trace, std::vector<std::string>{"root"});
}

TEST_F(EntryTest, OfflineIsInheritedFromAnAncestor) {
  std::vector<std::string> trace;
  RegisterCommand("grp", [&trace] {
    auto group = std::make_unique<cli::Command>("grp", "group");
    group->annotations["offline"] = "true";
    group->AddCommand(Leaf("leaf", &trace)());
    return group;
  });
  auto root = NewRootCommand(Edition({"grp"}));
  ASSERT_TRUE(root);
  ASSERT_TRUE((*root)->Execute({"grp", "leaf"}));
  EXPECT_EQ(trace, std::vector<std::string>{"run leaf"});
  EXPECT_FALSE(std::filesystem::exists(client::SiteSelectionPath()));
  EXPECT_TRUE(HasOfflineAnnotation((*root)->Lookup({"grp", "leaf"})));
  EXPECT_FALSE(HasOfflineAnnotation(root->get()));
  EXPECT_FALSE(HasOfflineAnnotation(nullptr));
}

TEST_F(EntryTest, OnlyHelpAndTheCompletionQueryAreOfflineByName) {
  auto root = NewRootCommand(Edition({}));
  ASSERT_TRUE(root);
  const struct {
    std::vector<std::string> words;
    bool offline;
  } cases[] = {
      {{"help"}, true},
      {{cli::kCompleteCommand}, true},
      {{"completion"}, false},
      {{"completion", "bash"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const cli::Command* cmd = (*root)->Lookup(c.words);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(HasOfflineAnnotation(cmd), c.offline);
  }
}

TEST_F(EntryTest, TopLevelCommandName) {
  std::vector<std::string> trace;
  RegisterCommand("grp", [&trace] {
    auto group = std::make_unique<cli::Command>("grp", "group");
    auto mid = std::make_unique<cli::Command>("mid", "mid");
    mid->AddCommand(Leaf("leaf", &trace)());
    group->AddCommand(std::move(mid));
    return group;
  });
  auto root = NewRootCommand(Edition({"grp"}));
  ASSERT_TRUE(root);
  cli::Command& r = **root;
  EXPECT_EQ(TopLevelCommandName(r, r.Lookup({"grp", "mid", "leaf"})), "grp");
  EXPECT_EQ(TopLevelCommandName(r, r.Lookup({"grp"})), "grp");
  EXPECT_EQ(TopLevelCommandName(r, &r), "");
  EXPECT_EQ(TopLevelCommandName(r, nullptr), "");
  cli::Command detached("lonely");
  EXPECT_EQ(TopLevelCommandName(r, &detached), "lonely");
}

TEST_F(EntryTest, ArgumentCheckRunsAfterTheSettingsStep) {
  RegisterCommand("one", [] {
    auto cmd = std::make_unique<cli::Command>("one <arg>", "takes one");
    cmd->args = cli::ExactArgs(1);
    cmd->run = [](cli::Command&, const cli::Args&, const cli::RunContext&) {
      return util::Status{};
    };
    return cmd;
  });
  auto root = NewRootCommand(Edition({"one"}));
  ASSERT_TRUE(root);
  // The settings step ends the process on a bad base URL, so it must have run before the check.
  EXPECT_EXIT((*root)->Execute({"-b", "http://example.com", "one"}), ::testing::ExitedWithCode(2),
              "invalid base URL");
  auto executed = (*root)->Execute({"one"});
  ASSERT_FALSE(executed);
  EXPECT_EQ(executed.error().Text(), "accepts 1 arg(s), received 0");
  EXPECT_EQ(settings::Settings().output_mode, "text");
}

TEST_F(EntryTest, SettingsFromFlagsAndEnvironment) {
  RegisterCommand("version", NewVersionCommand);
  auto root = NewRootCommand(Edition({"version"}));
  ASSERT_TRUE(root);
  env_.Set("VELDRIN_TOKEN", "env-token").Set("HTTPS_PROXY", "http://proxy.local:3128");
  ASSERT_TRUE((*root)->Execute({"version", "-b", "https://api.example.com///", "--timeout", "0s",
                                "--idle-timeout=2m", "-o", "jsonl"}));
  const settings::ClientSettings& s = settings::Settings();
  EXPECT_EQ(s.base_url, "https://api.example.com");
  EXPECT_EQ(s.access_token, "env-token");
  EXPECT_EQ(s.output_mode, "jsonl");
  EXPECT_EQ(s.proxy, "http://proxy.local:3128");
  EXPECT_EQ(s.timeout, std::chrono::minutes(30));
  EXPECT_EQ(s.idle_timeout, std::chrono::minutes(2));
  EXPECT_FALSE(s.debug);

  env_.Set("VELDRIN_DEBUG", "1").Set("VELDRIN_PROXY", "socks5://p:1080");
  ASSERT_TRUE((*root)->Execute({"version", "-t", "flag-token", "--output="}));
  EXPECT_EQ(s.access_token, "flag-token");
  EXPECT_EQ(s.proxy, "socks5://p:1080");
  EXPECT_EQ(s.output_mode, "jsonl");  // an explicitly empty flag leaves the value as it was
  EXPECT_FALSE(s.debug);
  env_.Set("VELDRIN_DEBUG", "24680");
  ASSERT_TRUE((*root)->Execute({"version"}));
  EXPECT_TRUE(s.debug);
  settings::Settings().debug = false;
}

TEST_F(EntryTest, SecondTokenVariableIsTheLastSource) {
  RegisterCommand("version", NewVersionCommand);
  auto root = NewRootCommand(Edition({"version"}));
  ASSERT_TRUE(root);
  env_.Set("VELDRIN_ACCESS_TOKEN", "second");
  ASSERT_TRUE((*root)->Execute({"version"}));
  EXPECT_EQ(settings::Settings().access_token, "second");
}

}  // namespace
}  // namespace veldrin::cmd

namespace veldrin::cmd {
namespace {

TEST_F(EntryTest, SessionSubcommandsThePolicyRefusesAreHidden) {
  RegisterCommand("session", [] {
    auto group = std::make_unique<cli::Command>("session", "sessions");
    for (const char* name : {"create", "list"}) {
      auto sub = std::make_unique<cli::Command>(name, name);
      sub->run = [](cli::Command&, const cli::Args&, const cli::RunContext&) {
        return util::Status{};
      };
      group->AddCommand(std::move(sub));
    }
    return group;
  });
  env_.Set("VELDRIN_SESSION_CMD_CREATE", "no").Set("VELDRIN_SESSION_CMD_LIST", "YES");
  auto root = NewRootCommand(Edition({"session"}));
  ASSERT_TRUE(root);
  HideDisallowedSessionCommands(**root);
  EXPECT_TRUE((*root)->Lookup({"session", "create"})->hidden);
  EXPECT_FALSE((*root)->Lookup({"session", "list"})->hidden);
  // Without a session group there is nothing to hide and nothing fails.
  cli::Command bare("veldrin");
  HideDisallowedSessionCommands(bare);
}

}  // namespace
}  // namespace veldrin::cmd

namespace veldrin::cmd {
namespace {

TEST_F(EntryTest, EnvironmentFileIsLoadedOncePerProcess) {
  // A fresh process: the once-guard lives as long as the process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RegisterCommand("version", NewVersionCommand);
  const std::string first = dir_.WriteFile("first.env", "DE_ONCE_FIRST=1\n");
  const std::string second = dir_.WriteFile("second.env", "DE_ONCE_SECOND=1\n");
  EXPECT_EXIT(
      {
        auto root = NewRootCommand(Edition({"version"}));
        ::setenv("VELDRIN_ENV_FILE", first.c_str(), 1);
        (void)(*root)->Execute({"version"});
        ::setenv("VELDRIN_ENV_FILE", second.c_str(), 1);
        (void)(*root)->Execute({"--help"});
        (void)(*root)->Execute({"version"});
        std::exit(std::getenv("DE_ONCE_FIRST") != nullptr &&
                          std::getenv("DE_ONCE_SECOND") == nullptr
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veldrin::cmd
