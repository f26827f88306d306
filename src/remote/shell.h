#pragma once

#include <unistd.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>

#include "instances/calls.h"
#include "instances/records.h"
#include "platform/interrupts.h"
#include "remote/names.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::net {
class WebSocket;
}

namespace veldrin::remote {

struct ShellOptions {
  std::string id;  // empty: the running instance EnsureInstanceRunning gives
  int cols = 120;
  int rows = 40;
  std::string user = kDefaultInstanceUser;
};

/// What the shell reads, writes and listens to.
struct ShellIo {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  instances::WaitEnv wait;
  const platform::Interrupts* interrupts = &platform::SystemInterrupts();
  int input_fd = STDIN_FILENO;
};

/// The terminal-open request (id 1): the size, and for every user but root the shell that runs
/// as that user.
instances::Json TerminalOpenRequest(int cols, int rows, std::string_view user);

/// How many bytes of `data` end on a whole UTF-8 character: a character cut at the end of a read
/// waits for the rest of its bytes in the next one.
size_t CompleteUtf8Length(std::string_view data);

/// How the output task ended.
enum class ShellEnd {
  kExited,  // the terminal reported its exit
  kLost,    // the connection failed or closed
};

/// Prints every terminal-output notification's data to `out` as it arrives, until the
/// terminal-exit notification (the exit notice on `err`, then `stop`) or a failed read (nothing
/// written, `stop` left to the caller). Other messages are skipped.
ShellEnd ShellOutputTask(net::WebSocket& conn, std::ostream& out, std::ostream& err,
                         const std::function<void()>& stop);

/// Sends what `input_fd` delivers, at most 1024 bytes a read, as terminal-input notifications
/// under the write lock, until the input ends or fails or `stop` is requested. A character cut by a
/// read is sent whole with the next one. A failed write is ignored.
void ShellInputTask(const std::string& terminal_id, std::mutex& write_mu, net::WebSocket& conn,
                    int input_fd, const std::stop_token& stop);

/// Opens a terminal on the instance and joins the console to it until the terminal exits or the
/// user interrupts; both end without an error, while a connection lost during the session is one.
/// The instance must not be in a stopped or another non-running state, when its state can be read.
util::Status RunComputerShell(const util::Context& ctx, const ShellIo& io,
                              const ShellOptions& options);

}  // namespace veldrin::remote
