#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "cli/run_context.h"
#include "platform/clock.h"
#include "shell/build_info.h"
#include "shell/policy.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::shell {

/// The lookup of the latest published version of the client.
using LatestLookup = std::function<util::Result<std::string>(const util::Context& ctx)>;

/// Where the self-update keeps its state, how it looks for a newer client and how long it waits.
struct SelfUpdateServices {
  /// The state folder; empty: selfupdate::DefaultUpdateStateDir, read anew on every use.
  std::string state_dir;
  /// The lookup behind selfupdate::FetchLatestWithSpinner; empty: selfupdate::FetchLatestVersion.
  LatestLookup lookup;
  /// How long a lookup may take, as the callers bound it.
  util::Duration lookup_timeout = std::chrono::seconds(8);
  /// How long a lookup runs before the spinner appears, and where the spinner writes.
  util::Duration spinner_delay = std::chrono::seconds(2);
  int spinner_fd = STDERR_FILENO;
};

/// What the program hands its commands for one run, carried by cli::RunContext: the entry builds it
/// from this build, and tests build their own, so times, versions and folders come from one place.
struct Services final : cli::RunServices {
  Services(BuildInfo build_info, std::string version)
      : build(std::move(build_info)), client_version(std::move(version)) {}

  /// Every time stamp and every wait taken from the services; never null.
  const platform::Clock* clock = &platform::SystemClock();
  /// The build the client is.
  BuildInfo build;
  /// The running client's version ("dev" in a development build).
  std::string client_version;
  SelfUpdateServices update;
  /// The answers of ScopeEnabled for the run.
  mutable ScopeCache scopes;
};

/// The services the entry put in the run. A run without them is a defect of its caller, which
/// stops the program with a message.
const Services& ServicesOf(const cli::RunContext& run);

}  // namespace veldrin::shell
