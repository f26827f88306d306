#pragma once

#include "cli/command.h"
#include "platform/clock.h"
#include "util/error.h"

namespace veldrin::computer {

/// Set non-empty, every computer command first obtains a fresh scoped agent token...
inline constexpr const char* kComputerAgentTokenVar = "VELDRIN_COMPUTER_AGENT_TOKEN";
/// ...unless this one is set non-empty too.
inline constexpr const char* kNoComputerAgentTokenVar = "VELDRIN_NO_COMPUTER_AGENT_TOKEN";

/// The computer group's pre-run step: with the enabling variable set and the disabling one empty,
/// a new agent token is asked for (never the cached one); a failure stops the command.
util::Status RunComputerAgentToken(bool method_offered, const platform::Clock& clock);
/// The step as the group's persistent pre-run hook, with the build's offer.
util::Status AgentTokenRun(cli::Command& cmd, const cli::Args& args, const cli::RunContext& run);

}  // namespace veldrin::computer
