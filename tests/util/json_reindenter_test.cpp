#include "util/json_reindenter.h"

#include <gtest/gtest.h>

#include <string>

namespace veldrin::util {
namespace {

TEST(JSONReindenter, RejectsBrokenTexts) {
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "tru", "\"\\x\"", "\"a\nb\"",
                          "[1] 2", "{\"a\":1,}", "-", "\"\\u12\""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ValidateJSON(bad));
  }
  EXPECT_TRUE(ValidateJSON(" [1, {\"a\": [true, false, null]}] \n"));
  auto end = FirstJSONValueEnd("  {\"a\":1} trailing");
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 9u);
  EXPECT_FALSE(ValidateJSON(std::string(20000, '[') + std::string(20000, ']')));
}

}  // namespace
}  // namespace veldrin::util
