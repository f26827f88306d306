#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldrin::util {

/// Undoes percent-escapes ("%2F" -> "/"). With `plus_as_space`, as in a query, "+" reads as a
/// blank. None when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_as_space = false);

}  // namespace veldrin::util
