/*
 * Writes debug and notice lines to standard error, each joined with its line end first and handed
 * over in one fwrite, and answers whether they are wanted.
 */
#include "settings/log.h"

#include <cstdio>

#include "platform/env.h"
#include "settings/settings.h"

namespace veldrin::settings {

bool DebugEnabled() { return Settings().debug; }

bool NoticesEnabled() { return platform::GetEnv("VELDRIN_QUIET") != "1"; }

void WriteDebugLine(const std::string& line) {
  std::string text = "[veldrin debug] " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void WriteNoticeLine(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace veldrin::settings
