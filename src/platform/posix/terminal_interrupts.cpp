/*
 * Ignores SIGINT and SIGQUIT for an object's lifetime, then reinstates the dispositions saved at
 * its start.
 */
#include "platform/terminal_interrupts.h"

#include <signal.h>

namespace veldrin::platform {

struct IgnoreTerminalInterrupts::Saved {
  struct sigaction interrupt {};
  struct sigaction quit {};
};

IgnoreTerminalInterrupts::IgnoreTerminalInterrupts() : saved_(new Saved) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Dispositions belong to the whole process: a nested object saves "ignored" as its previous
  // state, so nested ones must end in reverse order.
  sigaction(SIGINT, &ignore, &saved_->interrupt);
  sigaction(SIGQUIT, &ignore, &saved_->quit);
}

IgnoreTerminalInterrupts::~IgnoreTerminalInterrupts() {
  sigaction(SIGINT, &saved_->interrupt, nullptr);
  sigaction(SIGQUIT, &saved_->quit, nullptr);
  delete saved_;
}

}  // namespace veldrin::platform
