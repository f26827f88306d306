/*
 * Checks the JSON validator, the reformatter and the check that runs while a text is still
 * arriving, largely by holding one route against another. ValidateJSON is the reference for
 * JSONArrivalCheck, and ReformatJSON in one pass is the reference for the overload that works in
 * pieces on threads. An arrival check is built on a buffer and the expected size, told the running
 * total through Arrived, and closed with Finish. Its resume points are then what the threaded
 * overload splits the text by.
 */
#include "util/json_reindenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/json_writer.h"

namespace veldrin::util {
namespace {

TEST(JSONReindenter, RejectsBrokenTexts) {
  // Each text breaks the grammar in its own way: "01" has a leading zero, "1." lacks digits after
  // the point, and "[1] 2" goes on after a complete value.
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "tru", "\"\\x\"", "\"a\nb\"",
                          "[1] 2", "{\"a\":1,}", "-", "\"\\u12\""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ValidateJSON(bad));
  }
  EXPECT_TRUE(ValidateJSON(" [1, {\"a\": [true, false, null]}] \n"));
  // Text after the value is no error here. The result is the offset just past the value, counted
  // from the start of the text: two spaces and the seven bytes of {"a":1} make 9.
  auto end = FirstJSONValueEnd("  {\"a\":1} trailing");
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 9u);
  // The brackets balance, so only the nesting depth can make this text fail.
  EXPECT_FALSE(ValidateJSON(std::string(20000, '[') + std::string(20000, ']')));
}

// A row describes either a success or a failure. Rows that succeed leave out `error`, and the loop
// picks its checks by whether it is empty.
struct Case {
  std::string name;
  std::string in;
  std::string indent;
  std::string out;  // empty when `error` is set
  std::string error = {};
};

// The 1 in the middle sits at offset `levels`, right after the opening brackets. One level over
// the limit, the error names that character at offset 10001, so the limit is 10000.
std::string Nested(size_t levels) {
  return std::string(levels, '[') + "1" + std::string(levels, ']');
}

TEST(JSONReindenter, WritesEachEdgeAsTheWriterDoes) {
  const std::vector<Case> cases = {
      {"line and paragraph separators", "\"a\xE2\x80\xA8z\xE2\x80\xA9\"", "",
       "\"a\\u2028z\\u2029\""},
      {"html characters", "{\"<k>\":\"a&b\"}", "", "{\"\\u003ck\\u003e\":\"a\\u0026b\"}"},
      {"escapes kept as written", "\"\\u00e9\\/\\n\\\"\"", "", "\"\\u00e9\\/\\n\\\"\""},
      {"valid UTF-8 kept", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"stray bytes",
       "\"a\xFF"
       "b\x80\"",
       "", "\"a\\ufffdb\\ufffd\""},
      {"cut sequence", "\"\xC3(\xE2\x82\"", "", "\"\\ufffd(\\ufffd\\ufffd\""},
      {"overlong and surrogate", "\"\xE0\x80\xAF\xED\xA0\x80\"", "",
       "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"past U+10FFFF", "\"\xF4\x90\x80\x80\"", "", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"empty containers", "{ \"a\" : [ ] , \"b\" : { } }", "  ",
       "{\n  \"a\": [],\n  \"b\": {}\n}"},
      {"empty at the top", " [ ] ", "  ", "[]"},
      {"indent per level", "[1,{\"a\":[true,null]}]", "\t",
       "[\n\t1,\n\t{\n\t\t\"a\": [\n\t\t\ttrue,\n\t\t\tnull\n\t\t]\n\t}\n]"},
      {"number at the end", "-12.5e+10", "  ", "-12.5e+10"},
      {"integer at the end", " 0 ", "", "0"},
      {"number text kept", "[1.0,1E2,123456789012345678901234567890]", "",
       "[1.0,1E2,123456789012345678901234567890]"},
      {"nesting at the limit", Nested(kMaxJSONDepth), "", Nested(kMaxJSONDepth)},
      {"nesting one over", Nested(kMaxJSONDepth + 1), "", "",
       "invalid character '1' exceeded max depth (offset 10001)"},
      {"cut number", "[1.", "", "", "after decimal point in numeric literal"},
      {"cut exponent", "1e", "", "", "in exponent of numeric literal"},
      {"cut string", "\"abc", "", "", "unexpected end of JSON input"},
      {"control character", "\"a\tb\"", "", "",
       "invalid character \\x09 in string literal (offset 2)"},
      {"bad escape", "\"ab\\q\"", "", "",
       "invalid character '\\' in string escape code (offset 3)"},
      {"bad hex escape", "\"\\u12g4\"", "", "",
       "invalid character '\\' in \\u hexadecimal character escape (offset 1)"},
      {"after the value", "{} x", "", "",
       "invalid character 'x' invalid character after top-level value (offset 3)"},
      {"missing colon", "{\"a\" 1}", "", "", "invalid character '1' after object key (offset 5)"},
      {"bad literal", "[nul]", "", "", "invalid character 'n' in literal (offset 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = ReformatJSON(c.in, c.indent);
    // The validator runs on the same text, so both entry points must agree on the verdict and on
    // the exact error text.
    const auto valid = ValidateJSON(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, c.out);
      EXPECT_TRUE(valid);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text(), c.error);
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error().Text(), c.error);
    }
  }
}

// The kernel scans strings sixteen bytes at a time: a byte to escape is found wherever it falls
// in a block, and a run that ends the input ends the block scan.
TEST(JSONReindenter, FindsAByteToEscapeAtEveryOffsetOfABlock) {
  // With the opening quote in front, the "&" lies at offsets 1 to 40 of the text, which meets each
  // position of a sixteen-byte block at least twice.
  for (size_t k = 0; k < 40; ++k) {
    SCOPED_TRACE(k);
    const std::string before(k, 'a');
    const std::string after(40 - k, 'b');
    const auto got = ReformatJSON("\"" + before + "&" + after + "\"", "");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "\"" + before + "\\u0026" + after + "\"");
    // Without "&" and the closing quote, what remains is 41 bytes of one unfinished string, so the
    // scan runs into the end of the input.
    const auto cut = ValidateJSON("\"" + before + after);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().Text(), "unexpected end of JSON input");
  }
}

// Large output reaches the sink in pieces, a long string across several; the pieces join to the
// same text.
TEST(JSONReindenter, LargeOutputJoinsToTheSameText) {
  std::string in = "[";
  // The expected text is built by hand beside the input, so the result does not depend on another
  // call of the reformatter.
  std::string want = "[";
  for (int i = 0; i < 30000; ++i) {
    in += i == 0 ? "" : ",";
    in += "{\"n\":" + std::to_string(i) + ",\"s\":\"x<y\"}";
    want += i == 0 ? "\n  " : ",\n  ";
    want += "{\n    \"n\": " + std::to_string(i) + ",\n    \"s\": \"x\\u003cy\"\n  }";
  }
  // A single string far longer than the records around it, so that one token has to be passed on
  // in parts.
  const std::string long_run(300000, 'z');
  in += ",\"" + long_run + "\"]";
  want += ",\n  \"" + long_run + "\"\n]";
  std::string joined;
  size_t pieces = 0;
  ASSERT_TRUE(ReformatJSON(in, "  ", [&](std::string_view piece) {
    joined.append(piece);
    ++pieces;
  }));
  EXPECT_EQ(joined, want);
  // Guards the purpose of the test: were the output delivered whole, the comparison above would
  // say nothing about joining.
  EXPECT_GT(pieces, 2u);
}

// The check made while a text arrives gives what the check of the whole text gives, however the
// text is cut into pieces, and it is done when the last piece is.
TEST(JSONArrivalCheck, AgreesWithTheWholeTextCheckForEveryCut) {
  // Left without its closing "]}" so that it can serve three times below: as a long text that is
  // cut off, closed as a valid one, and closed with a stray "x" behind it.
  std::string long_doc = "{\"items\":[";
  for (int i = 0; i < 3000; ++i) {
    long_doc += (i == 0 ? "" : ",") + std::string("{\"n\":") + std::to_string(i) +
                ",\"s\":\"x<y\u00e9\xC3\xA9\",\"f\":-1.5e3,\"t\":[true,false,null]}";
  }
  const std::string long_valid = long_doc + "]}";
  const std::vector<std::string> texts = {
      "",
      "   ",
      "{",
      "[1,]",
      "{\"a\" 1}",
      "01",
      "1.",
      "1.5e",
      "-",
      "tru",
      "nul",
      "true",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12",
      "\"a\nb\"",
      "\"\xE2\x80\"",
      "[1] 2",
      "[1] ",
      "123",
      " [1, {\"a\": [true, false, null]}] \n",
      "\"" + std::string(40, 'a') + "\xF0\x9F\x98\x80" + std::string(40, 'b') + "\"",
      Nested(kMaxJSONDepth),
      Nested(kMaxJSONDepth + 1),
      long_valid,
      long_doc,
      long_valid + "x",
  };
  for (const std::string& text : texts) {
    const Status whole = ValidateJSON(text);
    // Pieces of one byte split each token and each multi-byte character at every place. 16 and 17
    // arrive in step and out of step with the scan blocks, and 4096 delivers the short texts at
    // once.
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{16}, size_t{17}, size_t{4096}}) {
      SCOPED_TRACE(::testing::PrintToString(text.substr(0, 60)) + " in pieces of " +
                   std::to_string(piece));
      std::string buffer;
      // The check holds the pointer taken from buffer.data() before anything is appended. Without
      // the reserve, a growing string would move its bytes and leave the check reading freed
      // memory.
      buffer.reserve(text.size());
      JSONArrivalCheck check(buffer.data(), text.size());
      for (size_t at = 0; at < text.size(); at += piece) {
        buffer.append(text, at, piece);
        // Arrived takes the total number of bytes present so far, not the size of the latest
        // piece. The bytes must be in the buffer before the call.
        check.Arrived(buffer.size());
      }
      // For the empty text the loop never runs, so Finish also has to work without a preceding
      // Arrived.
      const Status arriving = check.Finish(buffer.size()).status;
      ASSERT_EQ(static_cast<bool>(arriving), static_cast<bool>(whole));
      if (!whole) {
        EXPECT_EQ(arriving.error().Text(), whole.error().Text());
      }
    }
  }
}

TEST(JSONArrivalCheck, ATextThatStopsShortOrIsAbandonedEndsTheCheck) {
  const std::string text = "{\"a\":[1,2,3],\"b\":\"long enough\"}";
  {
    std::string buffer = text.substr(0, 10);
    // The full size of 31 bytes is announced, but only {"a":[1,2, arrives. Finish is given the
    // shorter length, and the error must be the one for those ten bytes alone.
    JSONArrivalCheck check(buffer.data(), text.size());
    check.Arrived(buffer.size());
    const Status short_text = check.Finish(buffer.size()).status;
    ASSERT_FALSE(short_text);
    EXPECT_EQ(short_text.error().Text(), ValidateJSON(buffer).error().Text());
  }
  {
    std::string buffer = text.substr(0, 10);
    JSONArrivalCheck check(buffer.data(), text.size());
    check.Arrived(buffer.size());
    // Destroyed without Finish: the thread ends instead of waiting for the rest.
  }
  { JSONArrivalCheck check(text.data(), text.size()); }
}

// The check of an arriving text, with a resume point about every `every` bytes.
JSONCheck CheckArriving(const std::string& text, size_t every) {
  // The whole text is present from the start, so one Arrived call covers it. The check reads the
  // caller's string directly, which must therefore stay alive and unchanged until Finish returns.
  JSONArrivalCheck check(text.data(), text.size(), every);
  check.Arrived(text.size());
  return check.Finish(text.size());
}

// Re-encoded in pieces on several threads, a checked text comes out as it does in one pass,
// wherever its resume points fall: inside objects and arrays, deep or at the top, with empty
// containers and long strings between them.
TEST(JSONReindenter, PiecesOnSeveralThreadsJoinToTheSameText) {
  // Each record mixes a string that needs escaping, empty containers and nested arrays, so that
  // resume points as close as every byte fall next to all of these.
  std::string records = "{\"items\":[";
  for (int i = 0; i < 60; ++i) {
    records += (i == 0 ? "" : ",") + std::string("{\"n\":") + std::to_string(i) +
               ",\"s\":\"x<y\u00e9\xE2\x80\xA8\",\"e\":{},\"a\":[],\"t\":[true,[false,[null]]]}";
  }
  records += "],\"total\":60}";
  const std::vector<std::string> texts = {
      records,
      "  " + records + "\n",
      "[" + std::string(3000, 'q').insert(0, "\"") + "\",1,2,3]",
      Nested(200),
      "[[1,2],[3,[4,5,{\"k\":[6,7]}]],8,{\"a\":{\"b\":{\"c\":9}}}]",
  };
  for (const std::string& text : texts) {
    for (const size_t every : {size_t{1}, size_t{7}, size_t{100}}) {
      const JSONCheck check = CheckArriving(text, every);
      ASSERT_TRUE(check.status) << check.status.error().Text();
      // No point is noted when the spacing reaches the text's length. That happens for the last
      // text, 51 bytes long, with a spacing of 100; the threaded overload then gets an empty list
      // and must still give the full output.
      ASSERT_EQ(check.resume_points.empty(), every >= text.size());
      for (const std::string indent : {"", "  ", "\t"}) {
        const auto want = ReformatJSON(text, indent);
        ASSERT_TRUE(want);
        // The same points are used with one thread and with up to eight, so the output may not
        // depend on how the pieces are shared out.
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
          SCOPED_TRACE(text.substr(0, 30) + " every " + std::to_string(every) + " on " +
                       std::to_string(threads) + " threads, indent " +
                       std::to_string(indent.size()));
          std::string joined;
          // A plain int, like the unlocked `joined`, because the sink relies on its calls never
          // overlapping.
          int inside = 0;
          const auto st = ReformatJSON(
              text, indent,
              [&](std::string_view piece) {
                // One piece at a time: the sink is never entered twice at once.
                EXPECT_EQ(++inside, 1);
                joined.append(piece);
                --inside;
              },
              check.resume_points, threads);
          ASSERT_TRUE(st) << st.error().Text();
          EXPECT_EQ(joined, *want);
        }
      }
    }
  }
}

// Points are noted only for a valid text, and a text that turns out broken past a point fails
// with the error one pass gives.
TEST(JSONReindenter, PiecesOfABrokenTextFailAsOnePassDoes) {
  // The text breaks off after a comma. Points could have been noted on the way there, but a failed
  // check must hand out none.
  EXPECT_TRUE(CheckArriving("[1,2,3,4,5,", 1).resume_points.empty());
  const std::string good = "[1,2,3,4,5,6,7,8,9,10]";
  const JSONCheck check = CheckArriving(good, 1);
  ASSERT_FALSE(check.resume_points.empty());
  // Same length as the valid text, with x in place of the 9 at offset 17, so the points taken from
  // the valid text still fall on the same boundaries here.
  const std::string broken = "[1,2,3,4,5,6,7,8,x,10]";
  const auto want = ReformatJSON(broken, "  ");
  ASSERT_FALSE(want);
  for (const unsigned threads : {2u, 4u}) {
    const auto st = ReformatJSON(
        broken, "  ", [](std::string_view) {}, check.resume_points, threads);
    ASSERT_FALSE(st);
    // The text is compared whole, so an offset counted from the start of a piece instead of the
    // start of the text would fail.
    EXPECT_EQ(st.error().Text(), want.error().Text());
  }
}

}  // namespace
}  // namespace veldrin::util
