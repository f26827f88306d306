/*
 * Flushes buffered output before leaving the process at once, and lets a scope ignore SIGINT and
 * SIGQUIT by saving their dispositions and restoring them.
 */
#include "platform/process_exit.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace veldrin::platform {

void ExitNow(int code) {
  std::cout.flush();
  std::cerr.flush();
  // A null stream flushes every open output stream; _exit does not flush stdio, so text still
  // buffered would be lost.
  std::fflush(nullptr);
  _exit(code);
}

struct IgnoreTerminalInterrupts::Saved {
  struct sigaction interrupt {};
  struct sigaction quit {};
};

IgnoreTerminalInterrupts::IgnoreTerminalInterrupts() : saved_(new Saved) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved_->interrupt);
  sigaction(SIGQUIT, &ignore, &saved_->quit);
}

IgnoreTerminalInterrupts::~IgnoreTerminalInterrupts() {
  sigaction(SIGINT, &saved_->interrupt, nullptr);
  sigaction(SIGQUIT, &saved_->quit, nullptr);
  delete saved_;
}

}  // namespace veldrin::platform
