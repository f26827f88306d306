#pragma once

#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace veldrin::testing {

/// A clock that never waits: Sleep advances the time at once and records how long was asked for.
/// Advance moves time forward from the test (or from another thread).
class FakeClock final : public platform::Clock {
 public:
  FakeClock();

  util::SteadyTime Now() const override;
  platform::SystemTime WallNow() const override;
  util::Status Sleep(util::Duration d, const util::Context& ctx) const override;

  void Advance(util::Duration d);
  void SetWall(platform::SystemTime t);
  /// Every duration passed to Sleep, in order.
  std::vector<util::Duration> Sleeps() const;

 private:
  mutable std::mutex mu_;
  mutable util::SteadyTime now_;
  mutable platform::SystemTime wall_;
  mutable std::vector<util::Duration> sleeps_;
};

}  // namespace veldrin::testing
