#include "platform/clock.h"

#include <condition_variable>
#include <mutex>

namespace veldrin::platform {
namespace {

class RealClock final : public Clock {
 public:
  util::SteadyTime Now() const override { return std::chrono::steady_clock::now(); }
  SystemTime WallNow() const override { return std::chrono::system_clock::now(); }

  util::Status Sleep(util::Duration d, const util::Context& ctx) const override {
    auto until = Now() + d;
    if (ctx.Deadline() && *ctx.Deadline() < until) until = *ctx.Deadline();
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_until(lock, ctx.Token(), until, [] { return false; });
    return ctx.Err(Now());
  }
};

}  // namespace

const Clock& SystemClock() {
  static const RealClock clock;
  return clock;
}

}  // namespace veldrin::platform
