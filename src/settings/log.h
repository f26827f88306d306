#pragma once

#include <fmt/format.h>

#include <string>

namespace veldrin::settings {

/// The code that switches the debug log on when VELDRIN_DEBUG holds exactly it.
inline constexpr const char* kDebugCode = "24680";

void WriteDebugLine(const std::string& line);
void WriteNoticeLine(const std::string& line);
/// False when VELDRIN_QUIET is exactly "1".
bool NoticesEnabled();
bool DebugEnabled();

/// One debug line on standard error, only when the debug log is on. Never pass a secret: mask it
/// at the source.
template <typename... Args>
void Debugf(fmt::format_string<Args...> format, Args&&... args) {
  if (!DebugEnabled()) return;
  WriteDebugLine(fmt::format(format, std::forward<Args>(args)...));
}

/// One notice line for the person at the terminal, on standard error, unless notices are off.
template <typename... Args>
void Noticef(fmt::format_string<Args...> format, Args&&... args) {
  if (!NoticesEnabled()) return;
  WriteNoticeLine(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace veldrin::settings
