#include "provision/semver.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "provision/update_wording.h"

namespace veldrin::provision {
namespace {

TEST(SemVer, ParsesNumbersAndPreReleaseIdentifiers) {
  const struct {
    const char* text;
    int64_t major, minor, patch;
    std::vector<std::string> pre;
  } cases[] = {
      {"1.17.7", 1, 17, 7, {}},
      {"  1.17.7\n", 1, 17, 7, {}},
      {"v2.0.1", 2, 0, 1, {}},
      {"1.0.0-rc.1", 1, 0, 0, {"rc", "1"}},
      {"1.0.0-rc..1", 1, 0, 0, {"rc", "", "1"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}},
      {"1.0.0+20130313144700", 1, 0, 0, {}},
      {"99999999999999999999.0.0", std::numeric_limits<int64_t>::max(), 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = ParseSemVer(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->prerelease, c.pre);
  }
  for (const char* bad : {"", "1.2", "1.2.x", "dev", "1.2.3.4", "x1.2.3", "1.2.3 beta", "V1.2.3"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseSemVer(bad));
  }
}

TEST(SemVer, PrecedenceFollowsTheSemanticVersioningRules) {
  const struct {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"1.2.10", "1.2.9", 1},
      {"1.10.0", "1.9.9", 1},
      {"2.0.0", "10.0.0", -1},
      {"1.0.0", "1.0.0-rc.1", 1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta", "1.0.0-beta.2", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.2", "1.0.0-rc.10", -1},
      {"1.0.0-rc.01", "1.0.0-rc.1", 0},
      {"1.0.0-Beta", "1.0.0-alpha", -1},
      {"1.0.0+build.1", "1.0.0+build.2", 0},
      {"v1.2.3", "1.2.3", 0},
      {"1.0.0-rc.-1", "1.0.0-rc.0", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const SemVerOrder order = CompareSemVer(c.a, c.b);
    EXPECT_TRUE(order.ok);
    EXPECT_EQ(order.result, c.result);
    const SemVerOrder reverse = CompareSemVer(c.b, c.a);
    EXPECT_EQ(reverse.result, -c.result);
  }
  const SemVerOrder bad = CompareSemVer("1.0.0", "latest");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.result, 0);
}

TEST(UpdateStatusWord, ChoosesTheFirstRuleThatApplies) {
  const struct {
    const char* current;
    const char* latest;
    const char* word;
  } cases[] = {
      {"", "1.0.0", "install"},
      {"", "garbage", "install"},
      {"dev", "not-a-version", "upgrade"},
      {"same-text", "same-text", "up-to-date"},
      {"1.2.3", "1.10.0", "upgrade"},
      {"1.10.0", "1.2.3", "downgrade"},
      {"1.2.3", "v1.2.3", "up-to-date"},
      {"1.2.3", "banana", "up-to-date"},
      {"1.0.0-rc.1", "1.0.0", "upgrade"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " -> " + c.latest);
    EXPECT_EQ(UpdateStatusWord(c.current, c.latest), c.word);
  }
}

TEST(FormatUpdateNotice, IndentsByTheLabelAndRemarksOnlyWhereAsked) {
  const std::string label = "veldrin (studio)  ";  // 18 bytes
  ASSERT_EQ(label.size(), 18u);
  const std::string indent(18, ' ');
  const struct {
    const char* current;
    const char* word;
    std::string expected;
  } cases[] = {
      {"1.0.0", "upgrade", label + ": installed 1.0.0\n" + indent + "  latest    2.0.0\n"},
      {"", "install", label + ": installed (not installed)\n" + indent + "  latest    2.0.0\n"},
      {"2.0.0", "up-to-date",
       label + ": installed 2.0.0\n" + indent + "  latest    2.0.0\n" + indent +
           "  already up to date\n"},
      {"3.0.0", "downgrade",
       label + ": installed 3.0.0\n" + indent + "  latest    2.0.0\n" + indent +
           "  the installed version is newer than the published one\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    std::ostringstream out;
    FormatUpdateNotice(out, label, c.current, "2.0.0", c.word);
    EXPECT_EQ(out.str(), c.expected);
  }
}

}  // namespace
}  // namespace veldrin::provision
