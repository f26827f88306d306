#include "platform/local_time.h"

#include <time.h>

#include <array>

namespace veldrin::platform {

std::string FormatLocalTime(SystemTime t) {
  // localtime_r need not look at TZ again; a changed zone must show.
  ::tzset();
  const time_t seconds = std::chrono::system_clock::to_time_t(t);
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return "unknown";
  std::array<char, 64> text{};
  const size_t n = ::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S %z", &local);
  return std::string(text.data(), n);
}

}  // namespace veldrin::platform
