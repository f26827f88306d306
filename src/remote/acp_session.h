#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "instances/upload.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "remote/acp_messages.h"
#include "remote/agent_connection.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::remote {

/// Where a prompt's output goes and what interrupts it.
struct AgentIo {
  /// The agent's message text.
  std::ostream* out = nullptr;
  /// Tool lines and the interrupt notice.
  std::ostream* err = nullptr;
  const platform::Interrupts* interrupts = &platform::SystemInterrupts();
};

/// Opens the instance's "acp" channel with a fresh ticket, joins it and starts the keep-alive
/// (a ping every 30 seconds). The ticket is masked in the debug line of the URL.
util::Result<std::unique_ptr<AgentConnection>> AgentSessionConnect(
    const util::Context& ctx, const std::string& instance_id,
    const platform::Clock& clock = platform::SystemClock());

/// Each request waits at most 30 seconds for its response; a response with an error fails with
/// its code and message.
util::Status AgentInitialize(AgentConnection& conn);
/// The new session's id, as the agent gives it.
util::Result<std::string> AgentNewSession(AgentConnection& conn);
/// Gives up when 100 messages pass without the response.
util::Result<std::vector<SessionRef>> AgentListSessions(AgentConnection& conn);
/// Every notification moves the 30-second deadline on; the replayed history is shown on the
/// streams only with `show_history`.
util::Status AgentLoadSession(AgentConnection& conn, const std::string& session_id,
                              bool show_history, std::ostream& out, std::ostream& err);

/// The distinguished outcome of a prompt the user interrupted.
util::Error PromptInterrupted();
bool IsPromptInterrupted(const util::Error& err);

/// Sends the prompt and shows the session's updates until its response; no read deadline
/// applies. The user's interrupt, or the end of `ctx`, sends the cancel once, writes a notice and
/// ends the prompt within about 3 seconds with PromptInterrupted. A prompt without text and files
/// fails before anything is sent.
util::Status AgentPrompt(const util::Context& ctx, AgentConnection& conn,
                         const std::string& session_id, const std::string& text,
                         const std::vector<instances::UploadedFile>& files, const AgentIo& io);

}  // namespace veldrin::remote
