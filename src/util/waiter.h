#pragma once

#include <algorithm>
#include <concepts>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::util {

/// What a wait on an injected clock asks of it (platform::Clock is one): its time, and a sleep
/// that ends early once the context's stop token is requested. A fake clock's time passes in its
/// Sleep, which is why such a wait sleeps on the clock instead of on a condition variable.
template <typename C>
concept WaitClock = requires(const C& clock, Duration d, const Context& ctx) {
  { clock.Now() } -> std::convertible_to<SteadyTime>;
  { clock.Sleep(d, ctx) } -> std::same_as<Status>;
};

/// Hands one value from the threads that produce it to the one that waits for it. Once: the first
/// Offer is kept and every later one is refused, also after the value was taken, so a late or
/// repeated producer can never replace a result nor deliver a second one. Offer never blocks.
/// The value is taken once (by a wait or TryTake); a wait after that ends only by its deadline or
/// cancellation, so one with neither never ends. Every member may be called from any thread, by
/// any number of producers and waiters; the waiter must outlive the calls.
///
/// A wait ends with the value, or with a kCancelled error once the context's stop token is
/// requested, or a kTimeout error once the deadline (or the context's, the earlier of the two)
/// has passed. A value that is there is taken even when the wait is already cancelled or late.
template <typename T>
class Waiter {
 public:
  Waiter() = default;
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  /// Keeps the value and wakes the waits; false (and the value dropped) when a value was offered
  /// before.
  bool Offer(T value) {
    {
      std::lock_guard lock(mu_);
      if (state_ != State::kEmpty) return false;
      value_.emplace(std::move(value));
      state_ = State::kHeld;
      for (std::stop_source& sleeper : sleepers_) sleeper.request_stop();
    }
    cv_.notify_all();
    return true;
  }

  /// Takes the value without waiting; none when none has come or it was taken already.
  std::optional<T> TryTake() {
    std::lock_guard lock(mu_);
    return TakeLocked();
  }

  /// Waits on the steady clock, with no deadline but the context's.
  Result<T> Wait(const Context& ctx = Context()) { return WaitOnCondition(std::nullopt, ctx); }
  /// Waits on the steady clock until `deadline` at the latest.
  Result<T> WaitUntil(SteadyTime deadline, const Context& ctx = Context()) {
    return WaitOnCondition(deadline, ctx);
  }
  Result<T> WaitFor(Duration timeout, const Context& ctx = Context()) {
    return WaitOnCondition(std::chrono::steady_clock::now() + timeout, ctx);
  }

  /// Waits on an injected clock until `deadline`, a time of that clock (as is the context's
  /// deadline): the time passes in the clock's Sleep, which an Offer or the context's stop token
  /// cuts short. Each sleep asks for the time left to the deadline, so on a fake clock the wait
  /// that runs out takes exactly one sleep.
  template <WaitClock C>
  Result<T> WaitUntil(const C& clock, SteadyTime deadline, const Context& ctx = Context()) {
    if (ctx.Deadline()) deadline = std::min(deadline, *ctx.Deadline());
    std::unique_lock lock(mu_);
    for (;;) {
      if (auto value = TakeLocked()) return std::move(*value);
      const SteadyTime now = clock.Now();
      if (ctx.Cancelled()) return Cancelled();
      if (now >= deadline) return TimedOut();
      // A fresh source for each sleep: one that an Offer or a cancellation has stopped stays
      // stopped, and would cut every later sleep short.
      std::stop_source wake;
      sleepers_.push_back(wake);
      lock.unlock();
      {
        std::stop_callback cancel(ctx.Token(), [&wake] { wake.request_stop(); });
        (void)clock.Sleep(deadline - now, Context(wake.get_token()));
      }
      lock.lock();
      std::erase(sleepers_, wake);
    }
  }

 private:
  enum class State { kEmpty, kHeld, kTaken };

  std::optional<T> TakeLocked() {
    if (state_ != State::kHeld) return std::nullopt;
    state_ = State::kTaken;
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }

  Result<T> WaitOnCondition(std::optional<SteadyTime> deadline, const Context& ctx) {
    if (ctx.Deadline() && (!deadline || *ctx.Deadline() < *deadline)) deadline = ctx.Deadline();
    std::unique_lock lock(mu_);
    const auto held = [this] { return state_ == State::kHeld; };
    if (deadline) {
      cv_.wait_until(lock, ctx.Token(), *deadline, held);
    } else {
      cv_.wait(lock, ctx.Token(), held);
    }
    if (auto value = TakeLocked()) return std::move(*value);
    if (ctx.Cancelled()) return Cancelled();
    return TimedOut();
  }

  static tl::unexpected<Error> Cancelled() {
    return FailKind(ErrorKind::kCancelled, "operation cancelled");
  }
  static tl::unexpected<Error> TimedOut() {
    return FailKind(ErrorKind::kTimeout, "deadline exceeded");
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  State state_ = State::kEmpty;
  std::optional<T> value_;
  // The sources of the sleeps on injected clocks now in progress.
  std::vector<std::stop_source> sleepers_;
};

}  // namespace veldrin::util
