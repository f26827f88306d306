#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "instances/upload.h"
#include "platform/interrupts.h"
#include "realtime/channel_client.h"
#include "sessions/io.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::sessions {

/// The fixed waits of the realtime exchanges; tests shorten them.
struct RealtimeTimings {
  util::Duration join_ack = std::chrono::seconds(15);
  util::Duration prompt_ack = std::chrono::seconds(10);
  util::Duration answer = std::chrono::seconds(10);
  /// After the leave of a prompt that is not waited for, before the channel closes.
  util::Duration leave_pause = std::chrono::milliseconds(100);
  realtime::ChannelOptions channel;
};

/// What a realtime session command writes to, waits on and is interrupted by.
struct RealtimeIo {
  SessionIo io;
  const platform::Interrupts* interrupts = &platform::SystemInterrupts();
  RealtimeTimings timings;
};

/// The command's streams and clock, the process's interrupt.
RealtimeIo RealtimeIoOf(cli::Command& cmd, const cli::RunContext& run);

/// The ws/wss URL of a session channel path on the API host.
util::Result<std::string> SessionChannelURL(const char* path);

/// Joins the session on a connected client and waits for the acknowledgement; a refusal (its
/// accepted flag false) fails with a plain message.
util::Status JoinRealtimeSession(realtime::ChannelClient& client, const std::string& session_id,
                                 util::Duration ack_timeout);

/// Carries one prompt to the session: join, send with the attachments' parts, wait for the
/// acceptance, then either print a summary (no_wait) or show the session's output until it is
/// idle, the client time-out passes or the user interrupts; leaves and closes on every path. No
/// error means the prompt was accepted; a connection lost while waiting is an error.
util::Status RunRealtimeConversation(const util::Context& ctx, const RealtimeIo& rt,
                                     const std::string& session_id, const std::string& text,
                                     const std::vector<instances::UploadedFile>& attachments,
                                     bool no_wait);

/// `session prompt <id> <text>`: uploads the files, then the exchange.
util::Status RunSessionPrompt(const util::Context& ctx, const RealtimeIo& rt, cli::Command& cmd,
                              const cli::Args& args);
/// `session chat <id> --prompt <text>`: the same with the text of --prompt.
util::Status RunSessionChat(const util::Context& ctx, const RealtimeIo& rt, cli::Command& cmd,
                            const cli::Args& args);

}  // namespace veldrin::sessions
