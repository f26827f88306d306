/*
 * Checks that one table of fields drives both the encoding and the decoding of a plain struct.
 * Sample and its table serve all the tests, and results are compared as encoded text through
 * Encoded. The decoding tests start from a preset record, which makes a field left alone
 * distinguishable from one that was reset.
 */
#include "util/json_record.h"

#include <gtest/gtest.h>

#include "util/json_writer.h"

namespace veldrin::util {
namespace {

struct Sample {
  std::string name;
  int64_t count = 0;
  std::string note;  // left out when empty
  int64_t pid = 0;   // left out when 0
};

// The order of the rows is the order of the keys in the output. Only rows marked kOmit vanish when
// empty; name and count are written even as "" and 0.
constexpr JSONField<Sample> kSampleFields[] = {
    {"name", &Sample::name},
    {"count", &Sample::count},
    {"note", &Sample::note, WhenEmpty::kOmit},
    {"pid", &Sample::pid, WhenEmpty::kOmit},
};

// The fallback is not JSON, so a failed encode cannot match an expected text.
std::string Encoded(const Sample& sample) {
  return EncodeJSON(EncodeRecord(sample, kSampleFields)).value_or("encode failed");
}

TEST(JSONRecord, EncodesInTableOrderAndLeavesOutOnlyTheOmittedEmptyFields) {
  const struct {
    const char* name;
    Sample sample;
    const char* want;
  } cases[] = {
      {"all empty", {}, R"({"name":"","count":0})"},
      {"all set", {"a<b", -3, "n", 7}, R"({"name":"a\u003cb","count":-3,"note":"n","pid":7})"},
      {"only an omitted field set", {"", 0, "", 9}, R"({"name":"","count":0,"pid":9})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encoded(c.sample), c.want);
  }
}

TEST(JSONRecord, DecodesWhatTheEncoderWrote) {
  const Sample sample{"x", 42, "y", 5};
  auto value = ParseJSON(Encoded(sample));
  ASSERT_TRUE(value) << value.error().Text();
  Sample back;
  ASSERT_TRUE(DecodeRecord(*value, kSampleFields, back));
  // Sample has no equality operator, so the two records are compared by their encodings.
  EXPECT_EQ(Encoded(back), Encoded(sample));
}

TEST(JSONRecord, DecodeReadsEveryFieldAndKeepsTheFirstWrongType) {
  // A wrong type does not stop the reading: with {"name":5,"count":2} the name stays "preset",
  // count still becomes 2, and the error about name is returned at the end. With two wrong fields,
  // count and pid, only the error about count is reported.
  const struct {
    const char* name;
    const char* json;
    const char* error;  // empty: no error
    const char* want;   // the record read, encoded
  } cases[] = {
      {"absent and null leave the fields", R"({"name":null,"extra":[1]})", "",
       R"({"name":"preset","count":1})"},
      {"a value that is no object reads as empty", "[1]", "", R"({"name":"preset","count":1})"},
      {"text of another type", R"({"name":5,"count":2})", "field name: cannot read number as text",
       R"({"name":"preset","count":2})"},
      {"a fraction", R"({"count":1.5,"note":"n"})",
       "field count: cannot read a fraction as a whole number",
       R"({"name":"preset","count":1,"note":"n"})"},
      {"the first of two errors", R"({"count":"3","pid":true})",
       "field count: cannot read string as a whole number", R"({"name":"preset","count":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = ParseJSON(c.json);
    ASSERT_TRUE(value) << value.error().Text();
    // note and pid start empty and are therefore absent from the expected text unless the decoder
    // sets them.
    Sample sample{"preset", 1, "", 0};
    const Status read = DecodeRecord(*value, kSampleFields, sample);
    EXPECT_EQ(read ? "" : read.error().Text(), c.error);
    if (!read) {
      // The kind is checked apart from the text, since callers can branch on it.
      EXPECT_TRUE(read.error().Is(ErrorKind::kParse));
    }
    EXPECT_EQ(Encoded(sample), c.want);
  }
}

// The same kind of mismatch that fails by default is passed over with kSkip: name and note keep
// their presets, count between them is read as 4, and the status is a success.
TEST(JSONRecord, SkippingWrongTypesReadsTheRestWithoutAnError) {
  auto value = ParseJSON(R"({"name":["x"],"count":4,"note":7})");
  ASSERT_TRUE(value);
  Sample sample{"preset", 0, "kept", 0};
  EXPECT_TRUE(DecodeRecord(*value, kSampleFields, sample, WrongType::kSkip));
  EXPECT_EQ(Encoded(sample), R"({"name":"preset","count":4,"note":"kept"})");
}

}  // namespace
}  // namespace veldrin::util
