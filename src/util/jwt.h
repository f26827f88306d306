#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace veldrin::util {

/// The claims of a JWT, read without checking its signature. None when the token does not have
/// exactly three "."-separated parts or its payload is not URL-safe Base64 without padding; an
/// empty object when the payload is not a JSON object.
std::optional<nlohmann::json> DecodeJWTClaims(std::string_view token);

/// A numeric claim truncated toward zero to whole units; 0 when it is absent, not a number or
/// the claims are none.
int64_t NumericClaim(const std::optional<nlohmann::json>& claims, std::string_view name);

/// A text claim; empty when it is absent or not a text.
std::string TextClaim(const std::optional<nlohmann::json>& claims, std::string_view name);

}  // namespace veldrin::util
