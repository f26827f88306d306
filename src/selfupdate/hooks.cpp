/*
 * Keeps one process-wide set of replacements; each accessor returns the replacement when it is
 * set, else the real value.
 */
#include "selfupdate/hooks.h"

#include "shell/build_stamp.h"

namespace veldrin::selfupdate {

Hooks& CurrentHooks() {
  // Built on first use and shared by reference, so a changed field stays changed.
  static Hooks hooks;
  return hooks;
}

const platform::Clock& UpdateClock() {
  const platform::Clock* clock = CurrentHooks().clock;
  return clock != nullptr ? *clock : platform::SystemClock();
}

std::string UpdateClientVersion() {
  const auto& version = CurrentHooks().client_version;
  return version ? *version : std::string(shell::ClientVersion);
}

shell::BuildInfo UpdateBuildInfo() {
  const auto& build = CurrentHooks().build;
  return build ? *build : shell::CurrentBuildInfo();
}

}  // namespace veldrin::selfupdate
