#include "util/json_fields.h"

#include "util/json_reindenter.h"

namespace veldrin::util {

Result<nlohmann::json> ParseJSON(std::string_view text) {
  // The scanner gives a precise message; nlohmann then builds the value from a text it accepts.
  VELDRIN_TRY(ValidateJSON(text));
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return FailKind(ErrorKind::kParse, "invalid JSON");
  return value;
}

Result<nlohmann::json> ParseFirstJSONValue(std::string_view text) {
  VELDRIN_TRY_ASSIGN(const size_t end, FirstJSONValueEnd(text));
  return ParseJSON(text.substr(0, end));
}

Status ReadField(const nlohmann::json& object, std::string_view key, std::string& out) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) {
    return FailKind(ErrorKind::kParse, "field {}: cannot read {} as text", key, it->type_name());
  }
  out = it->get<std::string>();
  return {};
}

Status ReadField(const nlohmann::json& object, std::string_view key, int64_t& out) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_number_integer()) {
    out = it->get<int64_t>();
    return {};
  }
  return FailKind(ErrorKind::kParse, "field {}: cannot read {} as a whole number", key,
                  it->is_number() ? "a fraction" : it->type_name());
}

Status ReadField(const nlohmann::json& object, std::string_view key, bool& out) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_boolean()) return FailKind(ErrorKind::kParse, "field {}: not a boolean", key);
  out = it->get<bool>();
  return {};
}

Status RequireObject(const nlohmann::json& value, std::string_view what) {
  if (value.is_object() || value.is_null()) return {};
  return FailKind(ErrorKind::kParse, "cannot read {} as {}", value.type_name(), what);
}

}  // namespace veldrin::util
