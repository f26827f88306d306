#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "shell/build_info.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::selfupdate {

/// The lookup of the latest published version of the client.
using LatestLookup = std::function<util::Result<std::string>(const util::Context& ctx)>;

/// The parts of the self-update that are replaced process-wide, so the throttle, the lock wait and
/// the lookup are exercised without real time, a real registry or the build's own version.
struct Hooks {
  /// Every time stamp and every wait of the self-update.
  const platform::Clock* clock = &platform::SystemClock();
  /// The lookup behind FetchLatestWithSpinner; empty: FetchLatestVersion.
  LatestLookup lookup;
  /// The state folder; empty: DefaultUpdateStateDir.
  std::function<std::string()> state_dir;
  /// The running client's version; none: shell::ClientVersion.
  std::optional<std::string> client_version;
  /// The build information; none: shell::CurrentBuildInfo().
  std::optional<shell::BuildInfo> build;
  /// How long a lookup may take, as the callers bound it.
  util::Duration lookup_timeout = std::chrono::seconds(8);
  /// How long a lookup runs before the spinner appears, and where the spinner writes.
  util::Duration spinner_delay = std::chrono::seconds(2);
  int spinner_fd = STDERR_FILENO;
};

/// The process-wide hooks; tests replace fields and put the defaults back afterwards.
Hooks& CurrentHooks();

/// The clock of the hooks.
const platform::Clock& UpdateClock();
/// The running client's version ("dev" in a development build).
std::string UpdateClientVersion();
/// The build information the self-update works with.
shell::BuildInfo UpdateBuildInfo();

}  // namespace veldrin::selfupdate
