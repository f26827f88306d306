#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "platform/process.h"
#include "util/error.h"

namespace veldrin::platform {

/// The interrupt (Ctrl-C) and terminate signals.
inline constexpr int kSignalInterrupt = 2;
inline constexpr int kSignalTerminate = 15;

/// Catches signals for as long as it lives: each arrival is recorded instead of acting, to be
/// taken in order, and the previous dispositions come back on destruction. One at a time per
/// process.
class SignalCatch {
 public:
  /// Starts catching the signals; fails when another SignalCatch is alive.
  static util::Result<std::unique_ptr<SignalCatch>> Start(const std::vector<int>& signals);
  ~SignalCatch();
  SignalCatch(const SignalCatch&) = delete;
  SignalCatch& operator=(const SignalCatch&) = delete;

  /// Records a signal as though it had arrived.
  void Post(int signal);
  /// Readable while a recorded signal waits to be taken.
  int Fd() const { return read_.Get(); }
  /// The next recorded signal, or none.
  std::optional<int> Take();

 private:
  SignalCatch() = default;
  struct Saved;
  std::vector<Saved> saved_;
  UniqueFd read_;
  UniqueFd write_;
};

/// Waits until the child has exited (and reaps it), the descriptor is readable, or `until` has
/// passed. The child's status once it has exited, else none.
util::Result<std::optional<ExitStatus>> WaitChildOr(
    ChildProcess& child, int fd, std::optional<std::chrono::steady_clock::time_point> until);

/// The terminal of standard input handed to a process group for as long as the object lives, and
/// taken back for this process's group afterwards. Nothing is handed when standard input is no
/// terminal or this process's group is not in its foreground (a client started in the
/// background leaves the terminal alone).
class TerminalForeground {
 public:
  /// A stopped member of the group (one that read the terminal before it was its own) is
  /// continued.
  static TerminalForeground HandTo(int pgid);
  TerminalForeground() = default;
  ~TerminalForeground();
  TerminalForeground(TerminalForeground&& other) noexcept : handed_(other.handed_) {
    other.handed_ = false;
  }
  TerminalForeground& operator=(TerminalForeground&&) = delete;
  TerminalForeground(const TerminalForeground&) = delete;
  TerminalForeground& operator=(const TerminalForeground&) = delete;

  bool Handed() const { return handed_; }

 private:
  bool handed_ = false;
};

/// Flushes the standard streams and ends the process at once with the status: no exit handlers
/// and no static destructors run, so nothing is torn down under a background task.
[[noreturn]] void ExitNow(int code);

}  // namespace veldrin::platform
