#include "support/fake_clock.h"

namespace veldrin::testing {

FakeClock::FakeClock()
    : now_(util::SteadyTime(std::chrono::hours(1000))),
      wall_(platform::SystemTime(std::chrono::seconds(1'800'000'000))) {}

util::SteadyTime FakeClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

platform::SystemTime FakeClock::WallNow() const {
  std::lock_guard lock(mu_);
  return wall_;
}

util::Status FakeClock::Sleep(util::Duration d, const util::Context& ctx) const {
  if (auto err = ctx.Err(Now()); !err) return err;
  {
    std::lock_guard lock(mu_);
    sleeps_.push_back(d);
    auto step = d;
    if (ctx.Deadline() && *ctx.Deadline() < now_ + step) step = *ctx.Deadline() - now_;
    if (step.count() > 0) {
      now_ += step;
      wall_ += std::chrono::duration_cast<platform::SystemTime::duration>(step);
    }
  }
  return ctx.Err(Now());
}

void FakeClock::Advance(util::Duration d) {
  std::lock_guard lock(mu_);
  now_ += d;
  wall_ += std::chrono::duration_cast<platform::SystemTime::duration>(d);
}

void FakeClock::SetWall(platform::SystemTime t) {
  std::lock_guard lock(mu_);
  wall_ = t;
}

std::vector<util::Duration> FakeClock::Sleeps() const {
  std::lock_guard lock(mu_);
  return sleeps_;
}

}  // namespace veldrin::testing
