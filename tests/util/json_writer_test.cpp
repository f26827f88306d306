/*
 * Pins the exact text EncodeJSON writes for single strings and numbers.
 */
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace veldrin::util {
namespace {

using nlohmann::json;

TEST(JSONWriter, EncodesStringsAndNumbersAsThePlatformWriterDoes) {
  const struct {
    json value;
    const char* text;
  } cases[] = {
      {json("a\"b\\c\t\x01"), R"("a\"b\\c\t\u0001")"},
      {json("\xe2\x80\xa8 \xff"), R"("\u2028 \ufffd")"},
      {json(1e21), "1e+21"},
      {json(1e-7), "1e-7"},
      {json(0.000001), "0.000001"},
      {json(100.0), "100"},
      {json(-5), "-5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = EncodeJSON(c.value);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.text);
  }
}

}  // namespace
}  // namespace veldrin::util
