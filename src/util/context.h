#pragma once

#include <chrono>
#include <optional>
#include <stop_token>

#include "util/error.h"

namespace veldrin::util {

using SteadyTime = std::chrono::steady_clock::time_point;

/// Cancellation for work that can be stopped: a stop token and an optional deadline. The deadline
/// is a time point of the caller's clock (a fake one in tests), so checks take "now" from it.
class Context {
 public:
  /// A context that is never cancelled and has no deadline.
  Context() = default;
  explicit Context(std::stop_token token) : token_(std::move(token)) {}

  /// The same cancellation with a deadline; an earlier existing deadline is kept.
  Context WithDeadline(SteadyTime deadline) const;

  bool Cancelled() const { return token_.stop_requested(); }
  const std::stop_token& Token() const { return token_; }
  const std::optional<SteadyTime>& Deadline() const { return deadline_; }

  /// A kCancelled error once stopped, a kTimeout error once `now` has reached the deadline.
  Status Err(SteadyTime now) const;

 private:
  std::stop_token token_;
  std::optional<SteadyTime> deadline_;
};

}  // namespace veldrin::util
