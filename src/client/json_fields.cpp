/*
 * Parses JSON text without exceptions and reads typed fields from the result, reporting failures
 * as errors. The field readers treat an absent or null field as nothing to read, so a caller
 * presets its default in `out`.
 */
#include "client/json_fields.h"

#include "util/json_reindenter.h"

namespace veldrin::client {

util::Result<nlohmann::json> ParseJSON(std::string_view text) {
  // The scanner gives a precise message; nlohmann then builds the value from a text it accepts.
  if (auto st = util::ValidateJSON(text); !st) return util::Fail(st.error());
  // With exceptions off, a failed parse yields a discarded value, which has to be tested before
  // use.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return util::FailKind(util::ErrorKind::kParse, "invalid JSON");
  return value;
}

// Text after the first value is ignored: `{"a":1} x` parses as its first seven bytes.
util::Result<nlohmann::json> ParseFirstJSONValue(std::string_view text) {
  auto end = util::FirstJSONValueEnd(text);
  if (!end) return util::Fail(end.error());
  return ParseJSON(text.substr(0, *end));
}

util::Status ReadField(const nlohmann::json& object, std::string_view key, std::string& out) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) {
    return util::FailKind(util::ErrorKind::kParse, "field {}: cannot read {} as text", key,
                          it->type_name());
  }
  out = it->get<std::string>();
  return {};
}

util::Status ReadField(const nlohmann::json& object, std::string_view key, int64_t& out) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  // The number's written form counts: 1.0 is stored as floating point and refused as "a fraction".
  if (it->is_number_integer()) {
    out = it->get<int64_t>();
    return {};
  }
  return util::FailKind(util::ErrorKind::kParse, "field {}: cannot read {} as a whole number", key,
                        it->is_number() ? "a fraction" : it->type_name());
}

util::Status RequireObject(const nlohmann::json& value, std::string_view what) {
  // Null passes as an empty object would; ReadField then leaves its outputs unchanged.
  if (value.is_object() || value.is_null()) return {};
  return util::FailKind(util::ErrorKind::kParse, "cannot read {} as {}", value.type_name(), what);
}

}  // namespace veldrin::client
