#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "util/error.h"

namespace veldrin::util {

using Duration = std::chrono::nanoseconds;

/// Parses a duration text such as "30m", "1h30m", "1.5s", "-2ms" or "0": a sequence of decimal
/// numbers, each with an optional fraction and a unit ("ns", "us", "µs", "ms", "s", "m", "h").
Result<Duration> ParseDuration(std::string_view text);

/// The text form of a duration: "30m0s", "1h0m0s", "1.5s", "250ms", "0s".
std::string FormatDuration(Duration d);

}  // namespace veldrin::util
