#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "instances/upload.h"
#include "platform/clock.h"
#include "realtime/channel_client.h"
#include "realtime/messages.h"
#include "sessions/event_fields.h"
#include "sessions/io.h"
#include "sessions/records.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"
#include "util/waiter.h"

namespace veldrin::sessions {

/// The flags of `session run` besides --file, which the attachment step reads itself.
struct RunOptions {
  std::string name;
  std::string instance;
  std::string prompt;
  int64_t ttl = 3600;
  bool wait = true;
  std::string mode;
};

/// Reads the flags; a flag that cannot be read keeps its default.
RunOptions ReadRunOptions(cli::Command& cmd);

/// The fixed waits of a run; tests shorten them or put them on a clock of their own.
struct RunTimings {
  util::Duration join_ack = std::chrono::seconds(15);
  /// A run that started idle is taken as finished this long after the join without the end of
  /// its prompt.
  util::Duration idle_watchdog = std::chrono::seconds(15);
  /// Between the end of the run and the finished notice.
  util::Duration finish_pause = std::chrono::milliseconds(200);
  /// The clock of the client time-out, the watchdog and the pause; null: the io's clock.
  const platform::Clock* clock = nullptr;
  realtime::ChannelOptions channel;
};

/// What `session run` writes to and waits on.
struct RunIo {
  SessionIo io;
  RunTimings timings;
};

/// The command's streams and clock with the product's timings.
RunIo RunIoOf(cli::Command& cmd, const cli::RunContext& run);

/// The create body: `ttl` and the first message (its text always, the attachments in upload order
/// when there are any) always, the other members only when not empty; the body's keys in
/// ascending order, the first message's and each attachment's in the order named here.
Json BuildRunBody(const RunOptions& options, const std::vector<instances::UploadedFile>& files);

/// What the run shares with its status handler and its watchdog for one wait.
struct RunWatch {
  explicit RunWatch(bool idle) : started_idle(idle) {}

  std::atomic<bool> prompt_done{false};
  std::atomic<bool> saw_running{false};
  /// The ready session's status was "idle" when the wait began.
  const bool started_idle;
  /// The first raise is kept and every later one dropped; raising never blocks.
  util::Waiter<ChannelEnd> done;
};

/// The handler of the run's "control" frames: follows the status and prompt-done notifications
/// and raises `done` when they show that the run has finished.
void WatchRunStatus(const realtime::JsonRpcMessage& message, RunWatch& watch);

/// Sleeps `delay` on the clock, then raises `done` unless the prompt has ended. Returns without
/// raising once the context ends.
void RunIdleWatchdog(RunWatch& watch, const platform::Clock& clock, util::Duration delay,
                     const util::Context& ctx);

/// `session run`: uploads the attachments, creates the session with its first message and,
/// unless told not to wait, follows its work on the run channel until it has finished, the client
/// time-out passes or the context ends. No leave or cancel is ever sent; a connection lost while
/// following is an error.
util::Status RunSessionRun(const util::Context& ctx, const RunIo& rt, cli::Command& cmd,
                           const RunOptions& options);

}  // namespace veldrin::sessions
