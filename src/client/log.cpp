/*
 * Writes debug and notice lines to standard error, each with its line feed in one fwrite; the
 * writers test neither switch, so that is left to callers.
 */
#include "client/log.h"

#include <cstdio>

#include "client/settings.h"
#include "platform/env.h"

namespace veldrin::client {

bool DebugEnabled() { return Settings().Debug; }

bool NoticesEnabled() { return platform::GetEnv("VELDRIN_QUIET") != "1"; }

void WriteDebugLine(const std::string& line) {
  std::string text = "[veldrin debug] " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void WriteNoticeLine(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace veldrin::client
