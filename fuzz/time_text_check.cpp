#include <chrono>

#include "check_text.h"
#include "checks.h"
#include "util/time_text.h"

namespace veldrin::fuzz {

using util::Failf;
using util::Status;

Status CheckTimeText(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const auto parsed = util::ParseRFC3339(text);
  if (!parsed) return {};
  const auto second = std::chrono::floor<std::chrono::seconds>(*parsed);
  const std::chrono::year_month_day day(std::chrono::floor<std::chrono::days>(second));
  (void)util::FormatCompactStamp(*parsed);
  // Only four-digit years have a text of this form.
  if (day.year() < std::chrono::year(0) || day.year() > std::chrono::year(9999)) return {};
  const std::string printed = util::FormatRFC3339(*parsed);
  const auto again = util::ParseRFC3339(printed);
  if (!again || *again != second) {
    return Failf("time: {} prints as {}, which reads as another time", Shown(text), Shown(printed));
  }
  return {};
}

}  // namespace veldrin::fuzz
