/*
 * Keeps a steady and a wall time that move together under one mutex, except that SetWall changes
 * the wall time alone. Sleep either moves both itself or blocks until Advance, called from another
 * thread, has moved them far enough. Both ways record the duration asked for.
 */
#include "support/fake_clock.h"

namespace veldrin::testing {

FakeClock::FakeClock(FakeSleep sleep)
    : sleep_(sleep),
      now_(util::SteadyTime(std::chrono::hours(1000))),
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
  if (sleep_ == FakeSleep::kWaitsForAdvance) {
    std::unique_lock lock(mu_);
    sleeps_.push_back(d);
    const util::SteadyTime until = now_ + d;
    // Wakes when the fake time reaches `until` or the context's token is stopped; the result below
    // tells which. now_ is read directly because Now() would lock mu_ again.
    advanced_.wait(lock, ctx.Token(), [&] { return now_ >= until; });
    return ctx.Err(now_);
  }
  if (auto err = ctx.Err(Now()); !err) return err;
  {
    std::lock_guard lock(mu_);
    sleeps_.push_back(d);
    auto step = d;
    // A 30s sleep with the deadline 10s away records 30s but moves both times by 10s.
    if (ctx.Deadline() && *ctx.Deadline() < now_ + step) step = *ctx.Deadline() - now_;
    if (step.count() > 0) {
      now_ += step;
      wall_ += std::chrono::duration_cast<platform::SystemTime::duration>(step);
    }
  }
  return ctx.Err(Now());
}

void FakeClock::Advance(util::Duration d) {
  {
    std::lock_guard lock(mu_);
    now_ += d;
    wall_ += std::chrono::duration_cast<platform::SystemTime::duration>(d);
  }
  advanced_.notify_all();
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
