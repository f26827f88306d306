#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::platform {

/// Finds an executable by name. A name with a "/" is checked as given; a bare name is looked for
/// in the absolute entries of PATH only, so the working folder, empty and relative entries are
/// never searched. Fails with kNotFound when there is no executable regular file.
util::Result<std::string> LookPath(const std::string& name);

/// How a child's standard stream is connected.
enum class Stdio { kInherit, kNull, kPipe };

struct SpawnOptions {
  /// The program (a bare name is resolved with LookPath) and its arguments, without argv[0].
  std::string program;
  std::vector<std::string> args;
  /// "KEY=VALUE" entries; none means the parent's environment.
  std::optional<std::vector<std::string>> env;
  /// Empty: the parent's working folder.
  std::string working_dir;
  /// The child leads a process group of its own, so signals to the group reach its children too.
  bool new_process_group = true;
  /// The child leads a session of its own (and so a process group of its own, whatever
  /// new_process_group says): it has no controlling terminal, and an interrupt typed at ours does
  /// not reach it.
  bool new_session = false;
  Stdio stdin_mode = Stdio::kInherit;
  Stdio stdout_mode = Stdio::kInherit;
  Stdio stderr_mode = Stdio::kInherit;
};

/// How a child ended.
struct ExitStatus {
  int code = -1;   // the exit code, -1 when a signal ended it
  int signal = 0;  // the signal that ended it, 0 for a normal exit
  bool Success() const { return signal == 0 && code == 0; }
  /// "exit status 1" or "signal: killed".
  std::string Text() const;
};

/// A started child process. It is reaped on destruction: a child still running then is killed
/// (its whole group when it leads one) and waited for, so no zombie and no stray child remain.
class ChildProcess {
 public:
  /// Starts the program from an argument vector; no shell is involved. The child gets its three
  /// standard streams and no other descriptor of this process, and every signal at its default. A
  /// program that cannot be found or executed fails here with kNotFound or the system's error.
  static util::Result<ChildProcess> Spawn(const SpawnOptions& options);

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int Pid() const { return pid_; }
  bool Running() const { return pid_ > 0 && !status_; }
  /// The parent's ends of piped streams (empty for other modes).
  UniqueFd& StdinPipe() { return stdin_; }
  UniqueFd& StdoutPipe() { return stdout_; }
  UniqueFd& StderrPipe() { return stderr_; }

  /// Waits until the child exits and reaps it. Repeated calls return the same status.
  util::Result<ExitStatus> Wait();
  /// Reaps the child when it has exited, without waiting: its status, or none while it runs.
  util::Result<std::optional<ExitStatus>> TryWait();

  /// Reads the piped output streams until both are closed, handing each piece to its sink, then
  /// waits for the child. When the context is cancelled or reaches its deadline (a time of the
  /// steady clock), the child's process group is killed and reaped, and the context's error is
  /// returned.
  util::Result<ExitStatus> WaitCopying(const util::Context& ctx,
                                       const std::function<void(std::string_view)>& on_stdout,
                                       const std::function<void(std::string_view)>& on_stderr);

  /// The console break event for the child's process group; here SIGINT to the group.
  util::Status InterruptGroup();
  /// Forced termination of the child (SIGKILL).
  util::Status Kill();
  /// SIGKILL to the child's whole process group (the child alone when it has no group).
  util::Status KillGroup();

 private:
  void ReapNow();

  int pid_ = -1;
  bool own_group_ = false;
  std::optional<ExitStatus> status_;
  UniqueFd stdin_, stdout_, stderr_;
};

}  // namespace veldrin::platform
