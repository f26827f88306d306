#pragma once

#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace veldrin::signin {

/// A channel with room for one value, safe between threads. A sender never blocks: a send into a
/// full channel is refused. Every accepted send also requests a stop on the waker, so that a
/// waiter sleeping on the waker's token wakes up at once.
template <typename T>
class OnePlaceChannel {
 public:
  explicit OnePlaceChannel(std::stop_source waker = std::stop_source())
      : waker_(std::move(waker)) {}

  /// False when the channel already holds a value.
  bool TrySend(T value) {
    {
      std::lock_guard lock(mu_);
      if (value_) return false;
      value_ = std::move(value);
    }
    waker_.request_stop();
    return true;
  }

  /// Takes the value out, none when the channel is empty.
  std::optional<T> TryReceive() {
    std::lock_guard lock(mu_);
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }

 private:
  std::mutex mu_;
  std::optional<T> value_;
  std::stop_source waker_;
};

}  // namespace veldrin::signin
