#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldrin::util {

/// URL-safe Base64 without padding (RFC 4648 section 5).
std::string Base64UrlEncode(std::string_view data);
/// Standard Base64 with "=" padding (RFC 4648 section 4).
std::string Base64Encode(std::string_view data);

/// Decodes URL-safe Base64 without padding: "=" and characters outside the alphabet are refused,
/// line breaks are skipped, and unused trailing bits need not be zero. None on failure.
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace veldrin::util
