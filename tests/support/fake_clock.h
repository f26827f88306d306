#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace veldrin::testing {

/// How a FakeClock's Sleep passes the time.
enum class FakeSleep {
  /// The time moves on by the asked duration at once (up to the context's deadline).
  kAdvancesAtOnce,
  /// Waits (really) until Advance has moved the time far enough or the context is cancelled.
  kWaitsForAdvance,
};

/// A clock whose time moves only by its Sleep and by Advance. By default it never waits: Sleep
/// advances the time at once. Either way Sleep records how long was asked for, and Advance moves
/// time forward from the test (or from another thread).
class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(FakeSleep sleep = FakeSleep::kAdvancesAtOnce);

  util::SteadyTime Now() const override;
  platform::SystemTime WallNow() const override;
  util::Status Sleep(util::Duration d, const util::Context& ctx) const override;

  void Advance(util::Duration d);
  void SetWall(platform::SystemTime t);
  /// Every duration passed to Sleep, in order.
  std::vector<util::Duration> Sleeps() const;

 private:
  const FakeSleep sleep_;
  mutable std::mutex mu_;
  mutable std::condition_variable_any advanced_;
  mutable util::SteadyTime now_;
  mutable platform::SystemTime wall_;
  mutable std::vector<util::Duration> sleeps_;
};

}  // namespace veldrin::testing
