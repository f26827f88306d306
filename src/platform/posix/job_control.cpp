/*
 * Lets a program catch signals as readable bytes, wait for a child while watching a descriptor,
 * lend its terminal to another process group, and exit at once. Caught signals go from the handler
 * through a pipe to SignalCatch::Take, with g_catch_fd as the shared link, so one SignalCatch can
 * be alive at a time.
 */
#include "platform/job_control.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>

namespace veldrin::platform {
namespace {

// Where the handler records a signal: the write end of the catch's pipe, -1 while none is alive.
std::atomic<int> g_catch_fd{-1};

extern "C" void RecordSignal(int signal) {
  // The handler can interrupt code between a failed call and its look at errno, so the value is
  // put back at the end.
  const int saved_errno = errno;
  const int fd = g_catch_fd.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

// Changing the terminal's foreground from a background group raises SIGTTOU, which would stop
// this process; blocked, the change simply happens.
bool SetForeground(pid_t pgid) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  const bool ok = ::tcsetpgrp(STDIN_FILENO, pgid) == 0;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

}  // namespace

struct SignalCatch::Saved {
  int signal;
  struct sigaction action;
};

util::Result<std::unique_ptr<SignalCatch>> SignalCatch::Start(const std::vector<int>& signals) {
  int fds[2];
  // Non-blocking at both ends: a full pipe drops the byte instead of hanging the handler, and Take
  // returns at once when nothing is pending.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return util::Fail(util::ErrnoError("create signal pipe", errno));
  }
  UniqueFd read(fds[0]), write(fds[1]);
  int expected = -1;
  // Claims the single slot, and does so before the handlers go in, so that the first signal
  // already finds the pipe. If the slot is taken, both new ends close on return.
  if (!g_catch_fd.compare_exchange_strong(expected, fds[1])) {
    return util::Failf("catch signals: already caught");
  }
  std::unique_ptr<SignalCatch> c(new SignalCatch());
  c->read_ = std::move(read);
  c->write_ = std::move(write);
  struct sigaction action {};
  action.sa_handler = RecordSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : signals) {
    Saved saved{signal, {}};
    if (::sigaction(signal, &action, &saved.action) != 0) {
      // Returning destroys `c`, which restores the signals already changed and frees the slot.
      return util::Fail(util::ErrnoError("catch signal " + std::to_string(signal), errno));
    }
    c->saved_.push_back(saved);
  }
  return c;
}

// Old handlers return first, then the slot is cleared; the pipe closes only after this body, when
// its number is no longer published.
SignalCatch::~SignalCatch() {
  for (const Saved& saved : saved_) ::sigaction(saved.signal, &saved.action, nullptr);
  g_catch_fd.store(-1);
}

// Takes the same route as a real signal, so Take cannot tell them apart; without a live catch it
// does nothing.
void SignalCatch::Post(int signal) { RecordSignal(signal); }

std::optional<int> SignalCatch::Take() {
  unsigned char byte = 0;
  while (true) {
    const ssize_t n = ::read(read_.Get(), &byte, 1);
    if (n == 1) return static_cast<int>(byte);
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

// Returns the child's status once it has exited, or none when `fd` becomes readable or `until`
// passes first.
util::Result<std::optional<ExitStatus>> WaitChildOr(
    ChildProcess& child, int fd, std::optional<std::chrono::steady_clock::time_point> until) {
  UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, child.Pid(), 0)));
  while (true) {
    auto status = child.TryWait();
    if (!status) return util::Fail(status.error());
    if (*status) return *status;
    int timeout_ms = exit_fd ? -1 : 50;  // without a pidfd the child is polled
    const auto now = std::chrono::steady_clock::now();
    if (until) {
      if (now >= *until) return std::optional<ExitStatus>();
      // Rounded up: 0.4 ms left becomes 1, where 0 would make poll() return at once and spin until
      // the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
      timeout_ms =
          timeout_ms < 0 ? static_cast<int>(left) : std::min(timeout_ms, static_cast<int>(left));
    }
    // poll() skips a negative descriptor, so a missing pidfd needs no separate case.
    pollfd fds[2] = {{fd, POLLIN, 0}, {exit_fd ? exit_fd.Get() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) {
      return util::Fail(util::ErrnoError("wait for child", errno));
    }
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      // The child may have exited just as `fd` became readable; asking again lets its status win.
      status = child.TryWait();
      if (!status) return util::Fail(status.error());
      return *status;
    }
  }
}

TerminalForeground TerminalForeground::HandTo(int pgid) {
  TerminalForeground handed;
  // The terminal is handed over only if this process's group holds it now; otherwise the
  // destructor has nothing to take back.
  if (::isatty(STDIN_FILENO) != 1 || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return handed;
  handed.handed_ = SetForeground(static_cast<pid_t>(pgid));
  // The group may have stopped on touching the terminal before it was in the foreground; this
  // wakes it.
  if (handed.handed_) ::kill(-static_cast<pid_t>(pgid), SIGCONT);
  return handed;
}

TerminalForeground::~TerminalForeground() {
  if (handed_) SetForeground(::getpgrp());
}

// _exit() runs no exit handlers or static destructors and flushes nothing, so buffered output is
// pushed out by hand.
void ExitNow(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace veldrin::platform
