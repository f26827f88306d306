#pragma once

#include "platform/clock.h"

namespace veldrin::cmd {

/// Read by test builds only: a whole number above 1 makes the run's clock that many times faster.
inline constexpr const char* kTestTimeScaleVar = "VELDRIN_TEST_TIME_SCALE";

/// In a test build with kTestTimeScaleVar set, the run's clock: every wait on it passes that many
/// times faster, so the end-to-end tests of polls and limits take milliseconds. Null otherwise,
/// and always in other builds.
const platform::Clock* TestClock();

}  // namespace veldrin::cmd
