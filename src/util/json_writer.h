#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "util/error.h"

namespace veldrin::util {

/// How deep arrays and objects may nest, in the writer and the re-indenter alike.
inline constexpr size_t kMaxJSONDepth = 10000;

/// Encodes a value the way the platform's JSON writer does: keys of a generic object in sorted
/// order, fields of an ordered record in declaration order; "<", ">" and "&" as \u003c, \u003e
/// and \u0026; U+2028 and U+2029 escaped; invalid UTF-8 replaced by U+FFFD. An empty `indent`
/// gives the compact form without blanks; otherwise one line per member, `indent` per level.
/// Fails on NaN and infinite numbers, which JSON cannot carry, and on arrays and objects nested
/// more than 10000 deep, as ReformatJSON does.
Result<std::string> EncodeJSON(const nlohmann::json& value, std::string_view indent = "");
Result<std::string> EncodeJSON(const nlohmann::ordered_json& value, std::string_view indent = "");

/// The shortest text of a double that reads back as the same value, in the JSON writer's form:
/// exponent notation below 1e-6 and from 1e21 on ("1e-7", "1e+21").
std::string FormatJSONNumber(double value);

}  // namespace veldrin::util
