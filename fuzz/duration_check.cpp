/*
 * Puts durations through the formatter and back through the parser, expecting the same value. They
 * come from two sources: the input read as duration text, and its first eight bytes taken as a
 * count.
 */
#include <cstring>

#include "check_text.h"
#include "checks.h"
#include "util/duration.h"

namespace veldrin::fuzz {

using util::Failf;
using util::Status;

namespace {

Status DurationRoundTrip(util::Duration d) {
  const std::string text = util::FormatDuration(d);
  const auto again = util::ParseDuration(text);
  if (!again) {
    return Failf("duration: {}ns formats as {}, which does not parse: {}", d.count(), Shown(text),
                 again.error().Text());
  }
  if (*again != d) {
    return Failf("duration: {}ns formats as {}, which parses as {}ns", d.count(), Shown(text),
                 again->count());
  }
  return {};
}

}  // namespace

Status CheckDuration(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  if (const auto parsed = util::ParseDuration(text)) {
    if (auto st = DurationRoundTrip(*parsed); !st) {
      return Failf("{} (read from {})", st.error().Text(), Shown(text));
    }
  }
  if (size >= sizeof(int64_t)) {
    int64_t count = 0;
    // Copied because data need not be aligned for an int64_t; every bit pattern is a valid count,
    // so negative and extreme durations are reached too.
    std::memcpy(&count, data, sizeof count);
    return DurationRoundTrip(util::Duration(count));
  }
  return {};
}

}  // namespace veldrin::fuzz
