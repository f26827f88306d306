#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "instances/calls.h"
#include "remote/names.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::remote {

/// The most terminal output one run keeps.
inline constexpr size_t kMaxExecOutput = size_t{64} << 20;
/// The remote terminal's size.
inline constexpr int kExecCols = 200;
inline constexpr int kExecRows = 50;

/// What `exec` finds in its words (which reach it unparsed).
struct ExecWords {
  std::string instance;  // empty: the default instance
  std::string user = kDefaultInstanceUser;
  std::vector<std::string> command;
};

/// Before a lone "--": "-u"/"--user" with a following word sets the user (the last one wins),
/// every other word is positional; the first positional word is the instance. The command words
/// are the words after "--", or without one the positional words after the instance.
ExecWords ParseExecWords(const std::vector<std::string>& words);

/// A marker of one run: a fixed prefix, 32 lower-case hex digits of 16 random bytes, "__"; when
/// the random source fails, the prefix, the wall time in nanoseconds and "__".
std::string NewOutputMarker();

/// The text typed into the remote terminal: the command line (run as `user` unless that is empty
/// or "root"), wrapped so that its output stands between "\n<start>\n" and
/// "\n<end>:<exit status>\n". The typed text itself never holds the end marker, so the terminal's
/// echo cannot end the run.
std::string ExecTypedText(const std::string& command_line, const std::string& user,
                          const std::string& start, const std::string& end);
/// The text between single quotes for a POSIX shell.
std::string QuoteForShell(std::string_view text);

struct ExecResult {
  std::string output;  // empty, or ending with one "\n"
  int exit_status = 0;
};
/// Cuts the command's output and exit status out of the terminal's text.
ExecResult CutExecOutput(std::string_view terminal, const std::string& start,
                         const std::string& end, const std::string& command_line);

/// What a remote run waits with; the defaults are the product's.
struct ExecOptions {
  /// The whole wait for the output; 0 means the client time-out (30 minutes unless set).
  util::Duration timeout{0};
  /// How long one wait for a message lasts before the context and the time-out are looked at.
  util::Duration poll = std::chrono::seconds(5);
  size_t max_output = kMaxExecOutput;
  std::function<std::string()> marker = NewOutputMarker;
};

/// Runs the command line in a terminal of the instance's exec channel and gives back its output
/// and exit status. The connection is closed (without a close message) before it returns.
util::Result<ExecResult> RemoteExec(const util::Context& ctx, const std::string& instance,
                                    const std::string& command_line, const std::string& user,
                                    const ExecOptions& options = {});

/// `computer exec` apart from the command: resolves the instance (EnsureInstanceRunning when none
/// is named), runs the command and writes its output to `out` exactly; the remote exit status
/// comes back.
util::Result<int> ComputerExecRun(const util::Context& ctx, const instances::WaitEnv& env,
                                  std::ostream& out, const std::vector<std::string>& words,
                                  const ExecOptions& options = {});

/// The run function of `computer exec`: help for a first "--help"/"-h", else ComputerExecRun; a
/// non-zero remote exit status ends the process with that status.
util::Status RunComputerExec(cli::Command& cmd, const cli::Args& args, const cli::RunContext& run);

}  // namespace veldrin::remote
