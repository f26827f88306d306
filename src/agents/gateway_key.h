#pragma once

#include <chrono>
#include <string>

#include "platform/clock.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::agents {

/// How long the platform has to hand out the gateway key.
inline constexpr std::chrono::seconds kGatewayKeyDeadline{20};

/// The signed-in user's platform API key: the sign-in guards first (nothing is sent without a
/// base URL and an access token, their errors unchanged), then one request with 20 seconds on
/// `clock`. An empty key is returned as it came; the callers word that error themselves.
util::Result<std::string> FetchGatewayKey(const util::Context& ctx, const platform::Clock& clock);

}  // namespace veldrin::agents
