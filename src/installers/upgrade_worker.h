#pragma once

#include <functional>
#include <iostream>

#include "util/context.h"
#include "util/error.h"

namespace veldrin::installers {

using LatestLookup = std::function<util::Result<std::string>(const util::Context&)>;

/// Brings the vendor-cache agent to the latest published version, or with `check` only reports
/// whether it would. The report goes to `out`; nothing is ever downgraded and nothing is asked.
/// The lookup (FetchLatestClaudeVersion unless given) has 10 seconds; the install runs under the
/// agent's install lock with the caller's context.
util::Status EnsureAgentUpdated(const util::Context& ctx, bool check, std::ostream& out = std::cout,
                                const LatestLookup& lookup = nullptr);

}  // namespace veldrin::installers
