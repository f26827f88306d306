#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "util/error.h"
#include "util/json_fields.h"

namespace veldrin::util {

/// Whether a record's encoder writes a field that holds its empty value (an empty text, 0).
enum class WhenEmpty { kWrite, kOmit };

/// What a record's decoder does with a member whose JSON type does not fit its field.
enum class WrongType {
  kFail,  // the decode fails with ReadField's error
  kSkip,  // the field keeps its value, as if the member were absent
};

/// One field of a stored record: its JSON key, the member that holds it and whether an empty value
/// is written. A record's table of these serves both its encoder and its decoder, so the keys,
/// their order and the types read back are written once.
template <typename Record>
struct JSONField {
  constexpr JSONField(std::string_view json_key, std::string Record::*member,
                      WhenEmpty when_empty = WhenEmpty::kWrite)
      : key(json_key), text(member), empty(when_empty) {}
  constexpr JSONField(std::string_view json_key, int64_t Record::*member,
                      WhenEmpty when_empty = WhenEmpty::kWrite)
      : key(json_key), number(member), empty(when_empty) {}

  std::string_view key;
  std::string Record::*text = nullptr;  // set for a text field
  int64_t Record::*number = nullptr;    // set for a whole-number field
  WhenEmpty empty = WhenEmpty::kWrite;
};

template <typename Record>
using JSONFields = std::span<const JSONField<Record>>;

/// The record as an object with the table's keys in the table's order, empty values left out
/// where the field says so. Render it with EncodeJSON or `dump`.
template <typename Record>
nlohmann::ordered_json EncodeRecord(const Record& record,
                                    std::type_identity_t<JSONFields<Record>> fields) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const JSONField<Record>& field : fields) {
    const std::string key(field.key);
    if (field.text != nullptr) {
      const std::string& value = record.*field.text;
      if (!value.empty() || field.empty == WhenEmpty::kWrite) object[key] = value;
    } else {
      const int64_t value = record.*field.number;
      if (value != 0 || field.empty == WhenEmpty::kWrite) object[key] = value;
    }
  }
  return object;
}

/// Reads the table's fields from `object` into `record` with ReadField's rules: an absent member
/// or null leaves a field as it is, and unknown keys are ignored. Every field is read, so one of
/// the wrong type leaves the others usable; the first such error is returned (none with kSkip).
/// A value that is no object reads as an empty one.
template <typename Record>
Status DecodeRecord(const nlohmann::json& object, std::type_identity_t<JSONFields<Record>> fields,
                    Record& record, WrongType wrong_type = WrongType::kFail) {
  Status first;
  for (const JSONField<Record>& field : fields) {
    Status read = field.text != nullptr ? ReadField(object, field.key, record.*field.text)
                                        : ReadField(object, field.key, record.*field.number);
    if (!read && first && wrong_type == WrongType::kFail) first = std::move(read);
  }
  return first;
}

}  // namespace veldrin::util
