#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/error.h"

namespace veldrin::util {

/// Parses the first JSON value of the text and leaves what follows unread.
Result<nlohmann::json> ParseFirstJSONValue(std::string_view text);
/// Parses a text that must hold exactly one JSON value.
Result<nlohmann::json> ParseJSON(std::string_view text);

/// Reads a member into `out` as a record decoder does: an absent member or null leaves `out` as
/// it is; a value of another type is an error.
Status ReadField(const nlohmann::json& object, std::string_view key, std::string& out);
Status ReadField(const nlohmann::json& object, std::string_view key, int64_t& out);
Status ReadField(const nlohmann::json& object, std::string_view key, bool& out);

/// A member that is missing or not a text reads as "": for readers that ignore what they cannot
/// read rather than fail. Both the plain and the ordered JSON object are read.
template <typename BasicJson>
std::string TextMember(const BasicJson& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

/// Fails unless the value is an object (null passes and reads as empty).
Status RequireObject(const nlohmann::json& value, std::string_view what);

}  // namespace veldrin::util
