#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "instances/upload.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::remote {

/// The flags of the two prompt commands: the session and history flags are the continuing
/// command's.
struct PromptOptions {
  /// Empty: the running instance, or one resumed.
  std::string instance_id;
  std::string prompt;
  std::vector<std::string> files;
  /// Continue this session instead of the agent's first.
  std::string session_id;
  bool show_history = false;
};

/// What the prompt commands write to, wait on and are interrupted by.
struct PromptIo {
  /// The agent's message text only.
  std::ostream* out = nullptr;
  /// Upload lines, status lines, tool lines and notices.
  std::ostream* err = nullptr;
  const platform::Clock* clock = &platform::SystemClock();
  const platform::Interrupts* interrupts = &platform::SystemInterrupts();
  instances::UploadOptions upload;
};

/// Declares the flags ParsePromptOptions reads: the prompt, for the continuing command the session
/// and the replay switch, and the files to attach.
void AddPromptFlags(cli::Command& cmd, bool continuing);
/// The options of either command from its flags; a `--file` that cannot be read is no files.
PromptOptions ParsePromptOptions(cli::Command& cmd, const cli::Args& args, bool continuing);
/// The command's streams, the run's clock and the process's interrupt.
PromptIo PromptIoOf(cli::Command& cmd, const cli::RunContext& run);

/// Passes an instance whose state cannot be read or that runs; fails for any other state, with a
/// hint to resume one that can be brought back.
util::Status CheckAgentInstanceState(const util::Context& ctx, const std::string& instance_id);

/// `computer prompt`: uploads the files, then one prompt in a new agent session. An interrupted
/// prompt is a success.
util::Status RunComputerPrompt(const util::Context& ctx, const PromptIo& io,
                               const PromptOptions& options);
/// `computer chat`: the same in the named session, else the agent's first listed one, else a new
/// one.
util::Status RunComputerChat(const util::Context& ctx, const PromptIo& io,
                             const PromptOptions& options);

}  // namespace veldrin::remote
