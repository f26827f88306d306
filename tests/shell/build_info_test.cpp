/*
 * Checks how BuildInfo turns its fields into version text, registry matches, login methods and
 * commands, and how registered editions are settled. Tests of the fields work on local objects and
 * can't disturb each other. RegisterBuildInfo instead feeds state of the whole process that
 * CurrentBuildInfo reads, so a conflicting edition is registered only inside a death test.
 */
#include "shell/build_info.h"

#include <gtest/gtest.h>

#include <regex>

namespace veldrin::shell {
namespace {

TEST(BuildInfo, VersionStringWithASuffix) {
  BuildInfo info;
  info.version_suffix = "-corp";
  // The stamp follows the suffix only for a plain version. "1.2.3-rc.1" already has a pre-release
  // part and gets the suffix alone, and an empty or "unknown" stamp is left out.
  const struct {
    const char* version;
    const char* stamp;
    const char* want;
  } cases[] = {
      {"1.2.3", "20260102030405", "1.2.3-corp.20260102030405"},
      {"1.2.3-rc.1", "20260102030405", "1.2.3-rc.1-corp"},
      {"1.2.3", "", "1.2.3-corp"},
      {"1.2.3", "unknown", "1.2.3-corp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + std::string(" ") + c.stamp);
    EXPECT_EQ(info.VersionString(c.version, c.stamp), c.want);
  }
  // Without a suffix the version comes back unchanged, even with a usable stamp.
  info.version_suffix.clear();
  EXPECT_EQ(info.VersionString("0.2.3", "20260102030405"), "0.2.3");
}

TEST(BuildInfo, BuildStampFromTheBuildTime) {
  EXPECT_EQ(BuildStamp("2026-01-02T03:04:05Z"), "20260102030405");
  // An offset is converted to UTC before the digits are kept: 05:04:05 at +02:00 becomes 03:04:05.
  // The next input has no seconds or zone and just yields its twelve digits; text without digits
  // yields "unknown".
  EXPECT_EQ(BuildStamp("2026-01-02T05:04:05+02:00"), "20260102030405");
  EXPECT_EQ(BuildStamp("2026-01-02 03:04"), "202601020304");
  EXPECT_EQ(BuildStamp(""), "unknown");
  EXPECT_EQ(BuildStamp("- : -"), "unknown");
}

TEST(BuildInfo, FullVersionLineFillsGaps) {
  const BuildInfo info = PublicEdition();
  EXPECT_EQ(info.FullVersionLine("0.2.3", "abcdef0123", "2026-01-02T03:04:05Z"),
            "veldrin 0.2.3 (openveld-public; commit abcdef0123; built 2026-01-02T03:04:05Z)");
  // An empty commit reads "unknown", while an empty build time is replaced by some UTC time, so
  // only its shape is checked.
  const std::string gaps = info.FullVersionLine("0.2.3", "", "");
  EXPECT_TRUE(std::regex_match(
      gaps,
      std::regex(
          R"(veldrin 0\.2\.3 \(openveld-public; commit unknown; built \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\))")))
      << gaps;
}

TEST(BuildInfo, MatchesRegistryComparesSchemeHostAndPort) {
  BuildInfo info;
  info.default_registry = "https://registry.example.test/";
  // Host case, path, query and user name don't matter. Port 8443 differs from the 443 that https
  // implies.
  const struct {
    const char* url;
    bool want;
  } cases[] = {
      {"https://registry.example.test", true},
      {"https://REGISTRY.example.test/other/path?q=1", true},
      {"HTTPS://user@registry.example.test/", true},
      {"http://registry.example.test", false},
      {"https://registry.example.test:8443", false},
      {"https://mirror.example.test", false},
      {"::nonsense", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(info.MatchesRegistry(c.url), c.want);
  }
  // With no default registry nothing matches, not even the address that matched before.
  info.default_registry.clear();
  EXPECT_FALSE(info.MatchesRegistry("https://registry.example.test"));
}

TEST(BuildInfo, LoginMethodsAndCommandSet) {
  BuildInfo info = PublicEdition();
  EXPECT_TRUE(info.AllowsLogin("oauth"));
  EXPECT_FALSE(info.AllowsLogin("agent-token"));
  info.login_methods.clear();
  EXPECT_FALSE(info.AllowsLogin("oauth"));
  // Pins the size of the public edition's command set, so adding or removing a command means
  // changing this number too.
  EXPECT_EQ(info.enabled_commands.size(), 14u);
  EXPECT_TRUE(info.HasSubcommand("computer"));
  EXPECT_FALSE(info.HasSubcommand("nope"));
}

TEST(BuildInfo, RegisteringTheSameEditionTwiceCountsOnce) {
  RegisterBuildInfo(PublicEdition());
  RegisterBuildInfo(PublicEdition());
  EXPECT_EQ(CurrentBuildInfo().edition, "openveld-public");
}

TEST(BuildInfoDeathTest, SecondEditionStopsTheProgram) {
  // A fresh process: the edition is chosen once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the statement in a newly started process, so the second edition
  // never reaches the other tests. Either the registration or the lookup may end it; the test asks
  // for exit code 2 and both names in the message.
  EXPECT_EXIT(
      {
        RegisterBuildInfo(PublicEdition());
        BuildInfo other = PublicEdition();
        other.edition = "other";
        RegisterBuildInfo(other);
        CurrentBuildInfo();
      },
      ::testing::ExitedWithCode(2),
      "more than one edition is registered in this build: "
      "openveld-public, other");
}

}  // namespace
}  // namespace veldrin::shell
