#include "cmd/test_hooks.h"

#include <charconv>
#include <memory>
#include <string>

#include "platform/env.h"

#ifndef VELDRIN_TEST_HOOKS
#define VELDRIN_TEST_HOOKS 0
#endif

namespace veldrin::cmd {
namespace {

// Time as the run sees it runs `factor` times faster than the steady clock from the moment the
// clock is made; a sleep lasts the real time divided by the factor.
class ScaledClock final : public platform::Clock {
 public:
  explicit ScaledClock(long long factor)
      : factor_(factor), origin_(platform::SystemClock().Now()) {}

  util::SteadyTime Now() const override {
    return origin_ + (platform::SystemClock().Now() - origin_) * factor_;
  }
  platform::SystemTime WallNow() const override { return platform::SystemClock().WallNow(); }
  util::Status Sleep(util::Duration d, const util::Context& ctx) const override {
    // The context's deadline is a time of this clock, which the real clock cannot compare.
    if (ctx.Deadline()) d = std::min(d, *ctx.Deadline() - Now());
    if (d > util::Duration::zero()) {
      (void)platform::SystemClock().Sleep(d / factor_, util::Context(ctx.Token()));
    }
    return ctx.Err(Now());
  }

 private:
  const long long factor_;
  const util::SteadyTime origin_;
};

}  // namespace

const platform::Clock* TestClock() {
  if constexpr (!VELDRIN_TEST_HOOKS) return nullptr;
  static const std::unique_ptr<ScaledClock> clock = []() -> std::unique_ptr<ScaledClock> {
    const std::string text = platform::GetEnv(kTestTimeScaleVar);
    long long factor = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), factor);
    if (ec != std::errc() || end != text.data() + text.size() || factor <= 1) return nullptr;
    return std::make_unique<ScaledClock>(factor);
  }();
  return clock.get();
}

}  // namespace veldrin::cmd
