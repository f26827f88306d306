#include "platform/env.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/scoped_env.h"

namespace veldrin::platform {
namespace {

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
}

}  // namespace
}  // namespace veldrin::platform
