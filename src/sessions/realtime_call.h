#pragma once

#include <string>

#include "cli/command.h"
#include "sessions/conversation.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::sessions {

/// `session cancel <id>`: the answer's result as one compact JSON line, or a fixed line; the
/// output mode is not consulted.
util::Status RunSessionCancel(const util::Context& ctx, const RealtimeIo& rt,
                              const std::string& session_id);
/// `session publish <id>`: as cancel, with the publish request.
util::Status RunSessionPublish(const util::Context& ctx, const RealtimeIo& rt,
                               const std::string& session_id);
/// `session outcome <id> <subject> <outcome>`: a fixed line once answered.
util::Status RunSessionOutcome(const util::Context& ctx, const RealtimeIo& rt,
                               const std::string& session_id, const std::string& subject_id,
                               const std::string& outcome);

}  // namespace veldrin::sessions
