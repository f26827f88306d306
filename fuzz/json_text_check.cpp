#include <nlohmann/json.hpp>
#include <string>

#include "check_text.h"
#include "checks.h"
#include "util/json_reindenter.h"
#include "util/json_writer.h"
#include "util/strings.h"

namespace veldrin::fuzz {

using util::Failf;
using util::Status;

namespace {

// Comparing two values recurses in the JSON library, so only texts this short (and so this
// shallow) are compared by meaning; they also stay within the scanner's depth limit.
constexpr size_t kJsonComparableBytes = 10000;

Status SameReformat(std::string_view what, std::string_view text, const std::string& compact) {
  const auto again = util::ReformatJSON(text, "");
  if (!again) {
    return Failf("json: {} {} does not re-indent: {}", what, Shown(text), again.error().Text());
  }
  if (*again != compact) {
    return Failf("json: {} {} compacts to {}, not {}", what, Shown(text), Shown(*again),
                 Shown(compact));
  }
  return {};
}

// The writer's output is already in the compact form, and its indented form compacts to it.
Status CheckWriter(const nlohmann::json& value, std::string_view source, bool comparable) {
  const auto written = util::EncodeJSON(value);
  if (!written) {
    // A parsed value has no infinite number, so only its depth can stop the writer.
    if (written.error().Text() == "json: exceeded max depth") return {};
    return Failf("json: {} cannot be written: {}", Shown(source), written.error().Text());
  }
  if (auto st = SameReformat("written", *written, *written); !st) return st;
  const auto indented = util::EncodeJSON(value, "\t");
  if (!indented) return Failf("json: indented writing of {} failed", Shown(source));
  if (auto st = SameReformat("written indented", *indented, *written); !st) return st;
  if (comparable && nlohmann::json::parse(*written, nullptr, false) != value) {
    return Failf("json: {} is written as {}, which means something else", Shown(source),
                 Shown(*written));
  }
  return {};
}

}  // namespace

Status CheckJsonText(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const auto compact = util::ReformatJSON(text, "");
  const auto valid = util::ValidateJSON(text);
  if (compact.has_value() != valid.has_value()) {
    return Failf("json: validation ({}) and re-indenting ({}) disagree on {}", valid.has_value(),
                 compact.has_value(), Shown(text));
  }
  if (compact) {
    const auto end = util::FirstJSONValueEnd(text);
    if (!end || *end > text.size() || !util::TrimSpace(text.substr(*end)).empty()) {
      return Failf("json: the first value of {} ends at the wrong place", Shown(text));
    }
    const auto indented = util::ReformatJSON(text, "  ");
    if (!indented) return Failf("json: {} compacts but does not indent", Shown(text));
    if (auto st = SameReformat("indented", *indented, *compact); !st) return st;
    if (auto st = SameReformat("compact", *compact, *compact); !st) return st;
  }
  // The JSON library skips a byte-order mark and ends its input at a NUL byte; neither is JSON.
  const bool bom = text.substr(0, 3) == "\xEF\xBB\xBF";
  const bool nul = text.find('\0') != std::string_view::npos;
  if (bom || nul || !nlohmann::json::accept(text)) return {};
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  const bool comparable = text.size() <= kJsonComparableBytes;
  if (comparable) {
    if (!compact) {
      return Failf("json: {} is refused: {}", Shown(text), compact.error().Text());
    }
    if (nlohmann::json::parse(*compact, nullptr, false) != value) {
      return Failf("json: {} compacts to {}, which means something else", Shown(text),
                   Shown(*compact));
    }
  }
  return CheckWriter(value, text, comparable);
}

}  // namespace veldrin::fuzz
