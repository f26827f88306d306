#pragma once

#include <ostream>

#include "realtime/messages.h"

namespace veldrin::sessions {

/// Shows one event of a run's "data" frames: text chunks on `out` exactly as they come (no
/// separator, flushed each), titles and the raw events of the title and status kinds on `err`.
/// Anything else is ignored.
void RenderSessionEvent(const realtime::JsonRpcMessage& message, std::ostream& out,
                        std::ostream& err);

}  // namespace veldrin::sessions
