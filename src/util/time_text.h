#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace veldrin::util {

using WallTime = std::chrono::system_clock::time_point;

/// "2006-01-02T15:04:05Z": RFC 3339 in UTC, whole seconds.
std::string FormatRFC3339(WallTime t);
/// "20060102150405" in UTC.
std::string FormatCompactStamp(WallTime t);
/// Parses RFC 3339 ("2006-01-02T15:04:05Z", fractions and "+07:00" offsets accepted). None for a
/// time the clock cannot hold: before 1677-09-21 or after 2262-04-11.
std::optional<WallTime> ParseRFC3339(std::string_view text);

}  // namespace veldrin::util
