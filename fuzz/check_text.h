#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veldrin::fuzz {

/// The input bytes as a text.
std::string_view AsText(const uint8_t* data, size_t size);

/// A text as it can be read in a failure line: printable ASCII kept, other bytes as \xNN, and a
/// long text cut.
std::string Shown(std::string_view text);

}  // namespace veldrin::fuzz
