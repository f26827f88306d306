#pragma once

#include <string>

#include "util/context.h"
#include "util/error.h"

namespace veldrin::remote {

/// Refuses an instance whose state says it cannot take a terminal or an SSH session: a resumable
/// state names the way to resume it, any other state but a running one is named as it is. A state
/// that cannot be read passes, and the connection decides.
util::Status CheckInstanceReady(const util::Context& ctx, const std::string& id);

}  // namespace veldrin::remote
