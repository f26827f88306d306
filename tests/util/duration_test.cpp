/*
 * Pins down the text form of durations in both directions. Tables fix what FormatDuration writes
 * and what ParseDuration accepts or refuses, and the last test feeds the formatter's output back
 * to the parser.
 */
#include "util/duration.h"

#include <gtest/gtest.h>

namespace veldrin::util {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(Duration, FormatsLikeTheFlagDefaults) {
  // From a second upwards the smaller units are written even when zero, so 30 minutes gives
  // "30m0s". Below a second one unit with a fraction is used: 1500 ns gives 1.5 in microseconds.
  const struct {
    Duration d;
    const char* text;
  } cases[] = {
      {Duration(0), "0s"},
      {minutes(30), "30m0s"},
      {minutes(5), "5m0s"},
      {hours(1), "1h0m0s"},
      {milliseconds(1500), "1.5s"},
      {milliseconds(250), "250ms"},
      {nanoseconds(1500), "1.5\xc2\xb5s"},
      {nanoseconds(7), "7ns"},
      {hours(2) + minutes(3) + milliseconds(4500), "2h3m4.5s"},
      {-seconds(90), "-1m30s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatDuration(c.d), c.text);
  }
}

TEST(Duration, ParsesUnitsFractionsAndSigns) {
  // The parser takes more spellings than the formatter writes: a bare "0", digits missing on one
  // side of the point, a plus sign, and "us" beside the micro sign.
  const struct {
    const char* text;
    Duration d;
  } cases[] = {
      {"0", Duration(0)},
      {"30m", minutes(30)},
      {"1h30m", hours(1) + minutes(30)},
      {"1.5s", milliseconds(1500)},
      {".5s", milliseconds(500)},
      {"1.s", seconds(1)},
      {"-2ms", -milliseconds(2)},
      {"+3h", hours(3)},
      {"10us", nanoseconds(10000)},
      {"10\xc2\xb5s", nanoseconds(10000)},
      {"1h0m0s", hours(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = ParseDuration(c.text);
    ASSERT_TRUE(parsed) << parsed.error().Text();
    EXPECT_EQ(*parsed, c.d);
  }
}

TEST(Duration, RejectsMalformedTexts) {
  // "5" fails for want of a unit, "1h-2m" because a sign may only lead, and the last text because
  // its twenty digits do not fit in 64 bits.
  for (const char* text : {"", "5", "m", "1x", ".s", "-", "1h-2m", "99999999999999999999h"}) {
    SCOPED_TRACE(text);
    auto parsed = ParseDuration(text);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().Is(ErrorKind::kParse));
  }
}

TEST(Duration, RoundTripsItsOwnText) {
  for (Duration d : {Duration(minutes(30)), Duration(milliseconds(1500)), Duration(nanoseconds(1)),
                     Duration(hours(49) + seconds(1))}) {
    EXPECT_EQ(*ParseDuration(FormatDuration(d)), d);
  }
}

}  // namespace
}  // namespace veldrin::util
