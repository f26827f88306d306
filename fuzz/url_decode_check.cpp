#include <optional>
#include <string>

#include "check_text.h"
#include "checks.h"
#include "util/url.h"
#include "util/url_decode.h"

namespace veldrin::fuzz {

using util::Failf;
using util::Status;

Status CheckUrlDecode(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const std::optional<std::string> raw(text);
  if (util::PercentDecode(util::PathEscape(text)) != raw) {
    return Failf("url decode: path escape of {} does not decode back", Shown(text));
  }
  if (util::PercentDecode(util::QueryEscape(text), /*plus_as_space=*/true) != raw) {
    return Failf("url decode: query escape of {} does not decode back", Shown(text));
  }
  for (const bool plus : {false, true}) {
    const auto decoded = util::PercentDecode(text, plus);
    if (!decoded) continue;
    if (decoded->size() > text.size()) {
      return Failf("url decode: {} grew when decoded", Shown(text));
    }
    if (util::PercentDecode(util::PathEscape(*decoded)) != decoded) {
      return Failf("url decode: {} decoded, escaped and decoded again differs", Shown(text));
    }
  }
  return {};
}

}  // namespace veldrin::fuzz
