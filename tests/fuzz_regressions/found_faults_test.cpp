// The faults the fuzz targets found, as plain expectations on the parsers' results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "provision/semver.h"
#include "util/duration.h"
#include "util/json_reindenter.h"
#include "util/json_writer.h"
#include "util/time_text.h"
#include "util/url.h"

namespace veldrin {
namespace {

TEST(FoundFaults, VeryLongVersionsParseWithoutExhaustingTheStack) {
  const std::string identifiers(200000, 'a');
  const auto pre = provision::ParseSemVer("1.2.3-" + identifiers + "+" + identifiers);
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->prerelease, std::vector<std::string>{identifiers});
  EXPECT_FALSE(provision::ParseSemVer("1.2.3-" + identifiers + "!"));
  EXPECT_FALSE(provision::ParseSemVer(std::string(200000, '1') + ".0"));
}

TEST(FoundFaults, TheMostNegativeDurationParsesBack) {
  const util::Duration most_negative(std::numeric_limits<int64_t>::min());
  const util::Duration most_positive(std::numeric_limits<int64_t>::max());
  const struct {
    const char* text;
    std::optional<util::Duration> want;
  } cases[] = {
      {"-2562047h47m16.854775808s", most_negative}, {"-9223372036854775808ns", most_negative},
      {"9223372036854775807ns", most_positive},     {"2562047h47m16.854775807s", most_positive},
      {"9223372036854775808ns", std::nullopt},      {"-9223372036854775809ns", std::nullopt},
      {"-2562047h47m16.854775809s", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = util::ParseDuration(c.text);
    if (c.want) {
      ASSERT_TRUE(parsed) << parsed.error().Text();
      EXPECT_EQ(*parsed, *c.want);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().Text(), std::string("invalid duration \"") + c.text + "\"");
    }
  }
  EXPECT_EQ(util::FormatDuration(most_negative), "-2562047h47m16.854775808s");
}

TEST(FoundFaults, HostsThatCannotPrintBackAreRefused) {
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"http://a:b:80/", "parse \"http://a:b:80/\": invalid character \":\" in host name"},
      {"//x[::1]y:/", "parse \"//x[::1]y:/\": invalid character \":\" in host name"},
      {"//[a b]:80/", "parse \"//[a b]:80/\": invalid character \" \" in host name"},
      {"//[[]:80", "parse \"//[[]:80\": invalid character \"[\" in host name"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    const auto url = util::ParseUrl(c.text);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().Text(), c.error);
  }
  const struct {
    const char* text;
    const char* host;
    const char* printed;
  } kept[] = {
      {"http://[::1]:8080/x", "::1", "http://[::1]:8080/x"},
      {"http://[fe80::1%25en0]/", "fe80::1%25en0", "http://[fe80::1%25en0]/"},
      {"http://[example]/", "example", "http://example/"},
      {"http://a]b[:80/", "a]b[", "http://a]b[:80/"},
      {"http://user:pass@host:1/", "host", "http://user:pass@host:1/"},
  };
  for (const auto& c : kept) {
    SCOPED_TRACE(c.text);
    const auto url = util::ParseUrl(c.text);
    ASSERT_TRUE(url) << url.error().Text();
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->String(), c.printed);
  }
}

TEST(FoundFaults, DeepValuesAreWrittenUpToTheReindentersDepthLimit) {
  for (const size_t depth : {size_t{10000}, size_t{10001}, size_t{100000}}) {
    SCOPED_TRACE(depth);
    const std::string text = std::string(depth, '[') + "1" + std::string(depth, ']');
    const auto written = util::EncodeJSON(nlohmann::json::parse(text));
    const auto reindented = util::ReformatJSON(text, "");
    if (depth <= 10000) {
      ASSERT_TRUE(written) << written.error().Text();
      ASSERT_TRUE(reindented) << reindented.error().Text();
      EXPECT_EQ(*written, text);
      EXPECT_EQ(*reindented, text);
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().Text(), "json: exceeded max depth");
      ASSERT_FALSE(reindented);
      EXPECT_THAT(reindented.error().Text(), ::testing::HasSubstr("exceeded max depth"));
    }
  }
}

TEST(FoundFaults, TimesBeyondTheClockAreRefusedNotOverflowed) {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  const struct {
    const char* text;
    std::optional<int64_t> seconds_since_epoch;
  } cases[] = {
      {"9999-12-31T23:59:59Z", std::nullopt},    {"0000-01-01T00:00:00Z", std::nullopt},
      {"2262-04-11T23:47:16Z", std::nullopt},    {"1677-09-21T00:12:44Z", std::nullopt},
      {"2262-04-11T23:47:15Z", 9223372035},      {"1677-09-21T00:12:45Z", -9223372035},
      {"2262-04-12T00:47:15+01:00", 9223372035},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = util::ParseRFC3339(c.text);
    if (!c.seconds_since_epoch) {
      EXPECT_FALSE(t);
      continue;
    }
    ASSERT_TRUE(t);
    EXPECT_EQ(std::chrono::duration_cast<seconds>(t->time_since_epoch()).count(),
              *c.seconds_since_epoch);
  }
  const auto last = util::ParseRFC3339("2262-04-11T23:47:15.999999999Z");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->time_since_epoch(), nanoseconds(9223372035999999999));
}

}  // namespace
}  // namespace veldrin
