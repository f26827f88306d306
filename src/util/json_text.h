#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "util/error.h"

namespace veldrin::util {

/// A JSON text passed on unparsed: a reply kept exactly as it came, to be re-encoded later.
struct RawJSON {
  std::string text;
};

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

/// Checks that the text holds exactly one JSON value, with only white space around it.
Status ValidateJSON(std::string_view text);

/// The offset just past the first JSON value of the text (leading white space skipped), for
/// readers that take the first value and leave what follows unread.
Result<size_t> FirstJSONValueEnd(std::string_view text);

/// Receives the output of ReformatJSON in pieces.
using TextSink = std::function<void(std::string_view)>;

/// Rewrites a JSON text token by token without building it in memory: compact when `indent` is
/// empty, else indented by `indent` per level. Keys keep their order and numbers their text;
/// strings keep their escapes, and "<", ">", "&", U+2028 and U+2029 in them are escaped as
/// EncodeJSON does. The text must hold exactly one value; on an error part of the output may
/// already have reached the sink.
Status ReformatJSON(std::string_view text, std::string_view indent, const TextSink& sink);
Result<std::string> ReformatJSON(std::string_view text, std::string_view indent);

}  // namespace veldrin::util
