#pragma once

#include <functional>
#include <memory>

namespace veldrin::platform {

/// Ends a subscription when destroyed; once it returns, the handler is not running and is never
/// called again.
class InterruptSubscription {
 public:
  virtual ~InterruptSubscription() = default;
};

/// Where the user's interrupt (Ctrl+C, the console's break) comes from: the process's own signal,
/// or a test's hand.
class Interrupts {
 public:
  virtual ~Interrupts() = default;
  /// While the subscription lives, an interrupt calls `handler` instead of ending the process. The
  /// handler runs on a thread of the source's, never inside a signal handler, once per interrupt;
  /// it must not end its own subscription. With no subscription left, an interrupt ends the
  /// process again as it did before.
  virtual std::unique_ptr<InterruptSubscription> Subscribe(std::function<void()> handler) const = 0;
};

/// The process's interrupt: SIGINT here.
const Interrupts& SystemInterrupts();

}  // namespace veldrin::platform
