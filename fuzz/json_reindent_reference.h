#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json_reindenter.h"

namespace veldrin::fuzz {

// The re-indenter as it was before its kernel was rewritten for speed: a byte-at-a-time scanner
// whose output and errors the kernel must match exactly. It changed in one way only, so that both
// write the same: invalid UTF-8 in a string is written as U+FFFD ("\ufffd", one per byte), as the
// JSON writer does, where it used to be passed through.

/// As util::ValidateJSON.
util::Status ReferenceValidateJSON(std::string_view text);
/// As util::FirstJSONValueEnd.
util::Result<size_t> ReferenceFirstJSONValueEnd(std::string_view text);
/// As util::ReformatJSON.
util::Status ReferenceReformatJSON(std::string_view text, std::string_view indent,
                                   const util::TextSink& sink);
util::Result<std::string> ReferenceReformatJSON(std::string_view text, std::string_view indent);

}  // namespace veldrin::fuzz
