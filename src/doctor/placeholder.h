#pragma once

#include <string>

namespace veldrin::doctor {

/// The value, or the placeholder ("(unset)", "—", "not installed") when the value is empty.
inline std::string OrPlaceholder(const std::string& value, const char* placeholder) {
  return value.empty() ? placeholder : value;
}

}  // namespace veldrin::doctor
