/*
 * Checks how PrintResultTo writes a result in each output mode. The type of the value matters as
 * much as the mode: a json value counts as generic and can be split into lines or laid out as a
 * table, while ordered_json and RawJSON keep their key order and stay whole. Results go to the
 * first stream and encoding errors to the second, and the Print helper returns both. The last test
 * swaps the real standard output for a pipe, and the order of its steps matters.
 */
#include "shell/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <thread>

namespace veldrin::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

struct Printed {
  std::string out;
  std::string err;
};

// A template, so that each value reaches the printer with its own type. Turning them all into json
// first would erase the difference that the table and jsonl tests rely on.
template <typename Value>
Printed Print(std::string_view mode, const Value& value) {
  std::ostringstream out, err;
  PrintResultTo(out, err, mode, value);
  return {out.str(), err.str()};
}

TEST(Printer, UnknownModesPrintIndentedJSONLikeJson) {
  const json value = json::parse(R"({"b":[1,2],"a":"x<y>&z","e":{}})");
  const std::string indented =
      "{\n  \"a\": \"x\\u003cy\\u003e\\u0026z\",\n  \"b\": [\n    1,\n    2\n  ],\n  \"e\": "
      "{}\n}\n";
  for (const char* mode : {"json", "text", "", "JSON", "Table", "yaml"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Print(mode, value).out, indented);
  }
}

TEST(Printer, JsonLinesSplitOnlyAGenericList) {
  // Only the json array gives a line per element. An empty one prints nothing at all, not even a
  // newline, while typed and raw lists stay on a single line.
  const struct {
    const char* name;
    std::string out;
  } cases[] = {
      {"generic list", Print("jsonl", json::parse(R"([{"b":1,"a":2},"s",null])")).out},
      {"empty generic list", Print("jsonl", json::array()).out},
      {"generic object", Print("jsonl", json::parse(R"({"k":[1, 2]})")).out},
      {"typed list",
       Print("jsonl", ordered_json::parse(R"([{"id":"1","name":"a"},{"id":"2","name":"b"}])")).out},
      {"raw array", Print("jsonl", util::RawJSON{"[ {\"z\": 1, \"a\": 2},\n 3 ]"}).out},
  };
  // Matched to the cases by index, so both lists must keep the same order and length.
  const char* want[] = {
      "{\"a\":2,\"b\":1}\n\"s\"\nnull\n",
      "",
      "{\"k\":[1,2]}\n",
      "[{\"id\":\"1\",\"name\":\"a\"},{\"id\":\"2\",\"name\":\"b\"}]\n",
      "[{\"z\":1,\"a\":2},3]\n",
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(cases[i].out, want[i]);
  }
}

TEST(Printer, TableRowsOfAGenericObject) {
  const json value = json::parse(R"({
    "name": "Ada", "balance": 1000000, "count": 123456, "ratio": 0.5, "tiny": 0.00001,
    "active": true, "missing": null, "tags": ["a", 2, null], "meta": {"z": 1, "a": "b"}
  })");
  // Rows are sorted by key, and values start two spaces after the longest one: BALANCE has seven
  // letters, so they begin in the tenth column. Whole numbers take the same short form as
  // fractions, which turns 1000000 into 1e+06.
  EXPECT_EQ(Print("table", value).out,
            "ACTIVE   true\n"
            "BALANCE  1e+06\n"
            "COUNT    123456\n"
            "META     map[a:b z:1]\n"
            "MISSING  <nil>\n"
            "NAME     Ada\n"
            "RATIO    0.5\n"
            "TAGS     [a 2 <nil>]\n"
            "TINY     1e-05\n");
  EXPECT_EQ(Print("table", json::object()).out, "");
}

TEST(Printer, TableOfAnythingElsePrintsIndentedJSON) {
  EXPECT_EQ(Print("table", json::parse("[1]")).out, "[\n  1\n]\n");
  EXPECT_EQ(Print("table", ordered_json::parse(R"({"z":1,"a":2})")).out,
            "{\n  \"z\": 1,\n  \"a\": 2\n}\n");
  EXPECT_EQ(Print("table", util::RawJSON{R"({"z":1})"}).out, "{\n  \"z\": 1\n}\n");
}

TEST(Printer, DefaultTextFormOfNumbers) {
  // The rows mark where the exponent form starts: 0.0001 and 123456 stay plain, 0.00001 and
  // 1000000 don't. Digits aren't rounded away, so 1234567 keeps all seven.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1e6, "1e+06"},     {123456, "123456"},     {1234567, "1.234567e+06"},
      {0.0001, "0.0001"}, {0.00001, "1e-05"},     {-2.5, "-2.5"},
      {0, "0"},           {100000.5, "100000.5"}, {1e21, "1e+21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DefaultText(json(c.value)), c.text);
  }
}

TEST(Printer, RawReplyKeepsKeyOrderAndNumberTextByteForByte) {
  // Holds what a round trip through a double would lose: the trailing zero of 1.50, the spelling
  // 1e2 and a 23-digit integer. Only spacing and the escapes for <, > and & may change.
  const std::string raw =
      "{\"zeta\": 1.50, \"alpha\": [1e2, -0.0, 12345678901234567890123],"
      " \"s\": \"\\u00e9 <b> & \\n\", \"e\": [], \"o\": {}}";
  EXPECT_EQ(Print("json", util::RawJSON{raw}).out,
            "{\n"
            "  \"zeta\": 1.50,\n"
            "  \"alpha\": [\n"
            "    1e2,\n"
            "    -0.0,\n"
            "    12345678901234567890123\n"
            "  ],\n"
            "  \"s\": \"\\u00e9 \\u003cb\\u003e \\u0026 \\n\",\n"
            "  \"e\": [],\n"
            "  \"o\": {}\n"
            "}\n");
  EXPECT_EQ(Print("jsonl", util::RawJSON{raw}).out,
            "{\"zeta\":1.50,\"alpha\":[1e2,-0.0,12345678901234567890123],"
            "\"s\":\"\\u00e9 \\u003cb\\u003e \\u0026 \\n\",\"e\":[],\"o\":{}}\n");
}

// Empty text isn't valid JSON, but it counts as null here instead of being reported like the
// cut-off text below.
TEST(Printer, EmptyRawReplyPrintsNull) { EXPECT_EQ(Print("json", util::RawJSON{}).out, "null\n"); }

TEST(Printer, UnencodableValues) {
  // The library's json can hold NaN although JSON has no way to write it, so the failure comes up
  // only on encoding. Mode "json" then leaves the output empty, while "jsonl" still ends its line.
  const json nan = std::nan("");
  const Printed indented = Print("json", nan);
  EXPECT_EQ(indented.out, "");
  EXPECT_EQ(indented.err, "veldrin: cannot encode the result: json: unsupported value: NaN\n");
  EXPECT_EQ(Print("jsonl", nan).out, "\n");
  const Printed broken = Print("json", util::RawJSON{"{\"a\":"});
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err, "veldrin: cannot encode the result: unexpected end of JSON input\n");
  EXPECT_EQ(Print("jsonl", util::RawJSON{"{\"a\":"}).out, "\n");
}

// A text marked checked is written without a first scan; should the mark be wrong, the error still
// reaches standard error.
TEST(Printer, CheckedRawReplyIsWrittenWithoutAFirstScan) {
  EXPECT_EQ(Print("json", util::RawJSON{"[1,2]", true}).out, "[\n  1,\n  2\n]\n");
  // The array is cut off, which shows only at its end, yet no part of it may reach the output.
  const Printed wrong = Print("json", util::RawJSON{"[1,", true});
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err, "veldrin: cannot encode the result: unexpected end of JSON input\n");
}

#if defined(F_GETPIPE_SZ)
// A large reply goes out through a widened pipe whichever way the command reaches the printer.
TEST(Printer, LargeReplyToStandardOutputWidensThePipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  // Sends out text buffered earlier while standard output is still the old one; otherwise it would
  // land in the pipe and be counted.
  std::cout.flush();
  ASSERT_EQ(::dup2(fds[1], STDOUT_FILENO), STDOUT_FILENO);
  ::close(fds[1]);
  size_t drained = 0;
  // Reads while the printer writes. A Linux pipe normally holds 64 KiB, so without a reader this
  // reply of over 200 KiB could block the write for good if the pipe weren't widened.
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof(buf))) > 0;) drained += static_cast<size_t>(n);
  });
  const std::string text = "[\"" + std::string(200 * 1024, 'x') + "\"]";
  std::ostringstream err;
  PrintResultTo(std::cout, err, "json", util::RawJSON{text, true});
  std::cout.flush();
  // Has to be asked while standard output is still the pipe.
  const int size = ::fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // Putting the saved output back closed the last write end, which lets the reader's loop end.
  // Joining before that would wait forever.
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(err.str(), "");
  // One newline after the bracket, two spaces of indent, one newline before the closing bracket
  // and one at the end make five.
  EXPECT_EQ(drained, text.size() + 5);  // the indent and the closing newlines
  EXPECT_GE(size, 1024 * 1024);
}
#endif

}  // namespace
}  // namespace veldrin::shell
