#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "cli/command.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::agents {

/// The usage of --agent: this prefix (29 characters), then the catalogue's agent names joined
/// with " | ".
inline constexpr const char* kAgentFlagUsagePrefix = "the agent to launch, one of: ";

/// The `code` command: runs a local coding agent on the platform's model gateway, with the
/// subcommands upgrade, reset, agents and models. Its flags --agent/-a (default: the catalogue's
/// default agent when the command is built), --model/-m, --smaller-model/-s and --effort are
/// inherited by the subcommands; the words after a lone "--" go to the agent.
std::unique_ptr<cli::Command> NewCodeCommand();

/// The value of the inherited --agent flag of the command, "claude" when it has none.
std::string AgentInstallerName(cli::Command& cmd);

/// `code upgrade`: the installer's upgrade message when it has one (nothing is installed), else
/// for "claude" the install-or-upgrade worker (report on `out`); any other agent fails.
util::Status RunCodeUpgrade(const util::Context& ctx, const std::string& agent, bool check,
                            std::ostream& out);
/// `code reset`: the agent's installer removes its local installation.
util::Status RunCodeReset(const util::Context& ctx, const std::string& agent);

}  // namespace veldrin::agents
