#include "agents/name_sets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace veldrin::agents {
namespace {

struct SetCase {
  const char* name;
  std::function<bool(std::string_view)> member;
  std::string_view first_member;
};

TEST(NameSets, MatchWholeNamesByteForByte) {
  const SetCase cases[] = {
      {"claudeEnvAllowed", IsClaudeEnvAllowed, kClaudeEnvAllowed.front()},
      {"opencodeReservedEnv", IsOpencodeReservedEnv, kOpencodeReservedEnv.front()},
      {"opencodeStrippedEnv", IsOpencodeStrippedEnv, kOpencodeStrippedEnv.front()},
      {"claudeStrippedEnv", IsClaudeStrippedEnv, kClaudeStrippedEnv.front()},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name(c.first_member);
    EXPECT_TRUE(c.member(name));
    std::string lower = name;
    lower.back() = static_cast<char>(lower.back() - 'A' + 'a');
    EXPECT_FALSE(c.member(lower));
    EXPECT_FALSE(c.member(" " + name));
    EXPECT_FALSE(c.member(name + " "));
    EXPECT_FALSE(c.member(name + "=1"));
    EXPECT_FALSE(c.member(name.substr(0, name.size() - 1)));
    EXPECT_FALSE(c.member(""));
  }
}

// An inherited base-URL variable reaches the agent unless the launch overrides it.
TEST(NameSets, TheVendorCacheAgentKeepsAnInheritedBaseURLVariable) {
  EXPECT_FALSE(IsClaudeStrippedEnv("ANTHROPIC_BASE_URL"));
  EXPECT_FALSE(HasClaudeStrippedEnvPrefix("ANTHROPIC_BASE_URL"));
}

TEST(NameSets, PrefixMatchesTheStartOfANameOnly) {
  const std::string prefix(kClaudeStrippedEnvPrefixes.front());
  EXPECT_TRUE(HasClaudeStrippedEnvPrefix(prefix));
  EXPECT_TRUE(HasClaudeStrippedEnvPrefix(prefix + "3_5_HAIKU"));
  EXPECT_FALSE(HasClaudeStrippedEnvPrefix("X" + prefix));
  EXPECT_FALSE(HasClaudeStrippedEnvPrefix(prefix.substr(0, prefix.size() - 1)));
  EXPECT_FALSE(HasClaudeStrippedEnvPrefix("vertex_region_claude_3_5_HAIKU"));
  EXPECT_FALSE(HasClaudeStrippedEnvPrefix(""));
}

}  // namespace
}  // namespace veldrin::agents
