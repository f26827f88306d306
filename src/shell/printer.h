#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "util/json_reindenter.h"

namespace veldrin::shell {

// The printer tells three kinds of value apart by their type:
//  - a generic value (nlohmann::json), as a decoder gives without a target record: its arrays
//    are generic lists and its objects generic objects, printed with sorted keys;
//  - a typed record or list of records (nlohmann::ordered_json), fields in declaration order;
//  - a raw reply (util::RawJSON), re-encoded token by token with its key order and number text.
// Only a generic list is split into lines by "jsonl", and only a generic object becomes a table.

/// Writes the value to `out` in the output mode: "json" (and every mode it does not know, "text"
/// included) indented JSON, "jsonl" one compact line per element of a generic list, "table"
/// KEY/value rows of a generic object. Never fails: an encoding error is one line on `err`.
void PrintResultTo(std::ostream& out, std::ostream& err, std::string_view mode,
                   const nlohmann::json& value);
void PrintResultTo(std::ostream& out, std::ostream& err, std::string_view mode,
                   const nlohmann::ordered_json& value);
void PrintResultTo(std::ostream& out, std::ostream& err, std::string_view mode,
                   const util::RawJSON& value);

/// The default text form of a generic value, as a table row shows it: texts bare, numbers in the
/// shortest form ("1e+06", "123456"), null as "<nil>", lists "[a b]", objects "map[k:v]".
std::string DefaultText(const nlohmann::json& value);

}  // namespace veldrin::shell
