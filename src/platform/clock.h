#pragma once

#include <chrono>

#include "util/context.h"
#include "util/duration.h"

namespace veldrin::platform {

using SystemTime = std::chrono::system_clock::time_point;

/// Time and waiting, injectable so that retries, limits and throttles are tested without sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Monotonic time, for waits, deadlines and elapsed times.
  virtual util::SteadyTime Now() const = 0;
  /// Wall time, for time stamps written to files and compared across processes.
  virtual SystemTime WallNow() const = 0;
  /// Waits for the duration, or less when the context is cancelled or reaches its deadline first;
  /// then returns the context's error, if any.
  virtual util::Status Sleep(util::Duration d, const util::Context& ctx) const = 0;
};

/// The real clock of the process.
const Clock& SystemClock();

}  // namespace veldrin::platform
