/*
 * Checks how tab-separated cells are laid out as padded columns, by running whole texts through
 * Tabulate.
 */
#include "util/tab_writer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace veldrin::util {
namespace {

std::string Tabulate(const std::string& text, int min_width = 0, int padding = 2) {
  std::ostringstream out;
  TabWriter tw(out, min_width, padding);
  tw.Write(text);
  // Flushed before the stream is read, so that a last line without a newline is in the result.
  tw.Flush();
  return out.str();
}

TEST(TabWriter, AlignsColumnsOfConsecutiveLines) {
  // A column is as wide as its longest cell plus the padding: "aaa" gives 3 + 2 = 5, so "a" gets
  // four spaces.
  const struct {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"simple", "a\tbb\tc\naaa\tb\tc\n", "a    bb  c\naaa  b   c\n"},
      {"last cell is not padded", "id\tname\n1\tlonger name\n", "id  name\n1   longer name\n"},
      {"line without tabs ends the block", "a\tb\nplain\nlong-cell\tb\n",
       "a  b\nplain\nlong-cell  b\n"},
      {"unterminated last line", "k\tv", "k  v"},
      {"utf-8 counts characters", "\xc3\xa9t\xc3\xa9\tx\nab\tx\n",
       "\xc3\xa9t\xc3\xa9  x\nab   x\n"},
      {"empty cell", "\tx\nab\ty\n", "    x\nab  y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Tabulate(c.in), c.out);
  }
}

// One character plus padding 1 makes 2, which the minimum raises to 5.
TEST(TabWriter, MinimumWidthApplies) { EXPECT_EQ(Tabulate("a\tb\n", 5, 1), "a    b\n"); }

}  // namespace
}  // namespace veldrin::util
