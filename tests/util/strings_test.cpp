/*
 * Checks the text helpers that work on raw bytes: two escapers, the hex encoder, and the functions
 * that trim UTF-8 at its end or start. EscapeControls looks at byte values alone, while
 * EscapeServerText also judges whether bytes form valid characters. The tables hold input beside
 * exact output and share no state.
 */
#include "util/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace veldrin::util {
namespace {

TEST(EscapeControls, WritesControlBytesAsLowerCaseHexAndKeepsTheRest) {
  // The explicit length 3 keeps the zero byte, at which a plain literal would end. Bytes from 0x80
  // up pass through unless non_ascii is set, and the quotes option doubles backslashes too, so
  // that an escaped quote stays unambiguous.
  const struct {
    std::string in;
    ControlEscapes also;
    std::string out;
  } cases[] = {
      {"plain text", {}, "plain text"},
      {"\x1b[31mred", {}, "\\x1b[31mred"},
      {std::string("a\0b", 3), {}, "a\\x00b"},
      {"tab\tline\n\x7f", {}, "tab\\x09line\\x0a\\x7f"},
      {"caf\xc3\xa9", {}, "caf\xc3\xa9"},
      {"caf\xc3\xa9", {.non_ascii = true}, "caf\\xc3\\xa9"},
      {"say \"hi\" \\ bye", {}, "say \"hi\" \\ bye"},
      {"say \"hi\" \\ bye", {.quotes = true}, "say \\\"hi\\\" \\\\ bye"},
      {"\"\xff\x01", {.quotes = true, .non_ascii = true}, "\\\"\\xff\\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EscapeControls(c.in, c.also), c.out);
  }
}

TEST(EscapeServerText, LeavesOneLineOfPrintableTextAndValidCharacters) {
  // Valid UTF-8 is not enough to be kept: \xc2\x9b encodes the control character U+009B and is
  // escaped, while \xc2\xa0, a no-break space, stays. In an invalid sequence each byte is escaped
  // on its own.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "plain text"},
      {"\x1b]0;x\x07\x1b[2J\r\nnext", "\\x1b]0;x\\x07\\x1b[2J\\x0d\\x0anext"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80"},
      {"csi \xc2\x9b and nbsp \xc2\xa0", "csi \\xc2\\x9b and nbsp \xc2\xa0"},
      {"stray \x9b and \xff", "stray \\x9b and \\xff"},
      {"cut \xe2\x80", "cut \\xe2\\x80"},
      {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"past the range \xf4\x90\x80\x80", "past the range \\xf4\\x90\\x80\\x80"},
      {"del \x7f", "del \\x7f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EscapeServerText(c.in), c.out);
  }
}

TEST(HexEncode, WritesTwoDigitsPerByteInTheAskedCase) {
  EXPECT_EQ(HexEncode(""), "");
  // The length is given because the first byte is zero.
  EXPECT_EQ(HexEncode(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
  EXPECT_EQ(HexEncode(std::string("\x00\x0f\xa5\xff", 4), HexCase::kUpper), "000FA5FF");
  // AppendHex adds to what is there, so the "%" stays in front; without a case argument the digits
  // are lower case.
  std::string out = "%";
  AppendHex(out, 0x2f, HexCase::kUpper);
  AppendHex(out, 0xab);
  EXPECT_EQ(out, "%2Fab");
}

TEST(Utf8, CutsAndSkipsOnlyWholeCharacters) {
  const std::string e_acute = "\xc3\xa9";   // 2 bytes
  const std::string euro = "\xe2\x82\xac";  // 3 bytes
  // In "a" plus the euro sign, a limit of 3 would keep two of the sign's three bytes, so the cut
  // falls back to "a"; a limit of 4 keeps it whole.
  const struct {
    std::string in;
    size_t max_bytes;
    std::string cut;
  } cuts[] = {
      {"abc", 5, "abc"},           {"abc", 2, "ab"}, {"a" + e_acute, 2, "a"}, {"a" + euro, 3, "a"},
      {"a" + euro, 4, "a" + euro}, {euro, 0, ""},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.in + " at " + std::to_string(c.max_bytes));
    EXPECT_EQ(CutUtf8(c.in, c.max_bytes), c.cut);
  }

  // Continuation bytes at the start are dropped up to the first lead byte. Of five \x80 bytes four
  // go and the fifth stays in front of the x.
  const struct {
    std::string in;
    std::string out;
  } skips[] = {
      {"", ""},
      {"abc", "abc"},
      {e_acute + "x", e_acute + "x"},
      {euro.substr(1) + "x", "x"},
      {euro.substr(2) + euro, euro},
      // Only the first four bytes are looked at: no character has more than three continuation
      // bytes.
      {std::string(5, '\x80') + "x", "\x80x"},
      {std::string(3, '\xbf'), ""},
  };
  for (const auto& c : skips) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SkipPartialUtf8(c.in), c.out);
  }
}

}  // namespace
}  // namespace veldrin::util
