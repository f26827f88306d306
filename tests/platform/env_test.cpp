#include "platform/env.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/scoped_env.h"

namespace veldrin::platform {
namespace {

TEST(Environment, SplitsEachEntryAtItsFirstEqualsSign) {
  testing::ScopedEnv env;
  env.Set("VELDRIN_TEST_PAIR", "a=b=c");
  env.Set("VELDRIN_TEST_EMPTY", "");
  const auto vars = Environment();
  const struct {
    const char* name;
    const char* value;
  } cases[] = {{"VELDRIN_TEST_PAIR", "a=b=c"}, {"VELDRIN_TEST_EMPTY", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(
        std::find(vars.begin(), vars.end(), std::pair<std::string, std::string>(c.name, c.value)),
        vars.end());
  }
  // Every entry is what a lookup of its name gives.
  for (const auto& [name, value] : vars) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LookupEnv(name), value);
  }
}

TEST(Environment, EntriesAreTheTextsAsTheyStand) {
  testing::ScopedEnv env;
  env.Set("VELDRIN_TEST_PAIR", "a=b=c").Set("VELDRIN_TEST_EMPTY", "");
  const testing::ScopedRawEnvEntry raw("VELDRIN_TEST_RAW");
  const std::vector<std::string> entries = EnvironmentEntries();
  for (const char* entry : {"VELDRIN_TEST_PAIR=a=b=c", "VELDRIN_TEST_EMPTY=", "VELDRIN_TEST_RAW"}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), entry), 1);
  }
  EXPECT_EQ(entries.back(), "VELDRIN_TEST_RAW");
  EXPECT_EQ(entries.size(), Environment().size());
}

}  // namespace
}  // namespace veldrin::platform
