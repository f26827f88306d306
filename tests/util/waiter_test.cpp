/*
 * Checks a one-time handover of a value between threads: Offer stores it, and a take or a wait
 * removes it. The fake clock records the sleeps asked for, which lets the tests check the chosen
 * deadline without waiting. The later tests use the real clock and the waits without a clock
 * argument, with a second thread that offers or cancels. Throughout, a value already there comes
 * before a cancellation or a passed deadline.
 */
#include "util/waiter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/fake_clock.h"

namespace veldrin::util {
namespace {

using namespace std::chrono_literals;

TEST(Waiter, FirstOfferWinsAndTheValueIsTakenOnce) {
  Waiter<std::string> waiter;
  EXPECT_FALSE(waiter.TryTake());
  EXPECT_TRUE(waiter.Offer("first"));
  EXPECT_FALSE(waiter.Offer("second"));
  EXPECT_EQ(waiter.TryTake().value_or(""), "first");
  EXPECT_FALSE(waiter.TryTake());
  // Taken is not empty again: a late producer delivers nothing.
  EXPECT_FALSE(waiter.Offer("late"));
  EXPECT_FALSE(waiter.TryTake());
}

TEST(Waiter, WaitOnAClockEndsWithTheValueTheCancellationOrTheEarlierDeadline) {
  // The expected sleeps show which deadline was chosen: the nearer of the waiter's 30s and the
  // context's own. A value or a cancellation present at the start means no sleep at all. In the
  // rows with a value, `error` is never looked at.
  const struct {
    std::string name;
    bool offered;
    bool cancelled;
    std::optional<Duration> context_deadline;  // after the start; none: no context deadline
    std::string value;                         // empty: the wait fails
    ErrorKind error;
    std::vector<Duration> sleeps;
  } cases[] = {
      {"value already there", true, false, std::nullopt, "v", ErrorKind::kGeneric, {}},
      {"value beats a cancellation", true, true, std::nullopt, "v", ErrorKind::kGeneric, {}},
      {"value beats a passed deadline", true, false, 0s, "v", ErrorKind::kGeneric, {}},
      {"no value", false, false, std::nullopt, "", ErrorKind::kTimeout, {30s}},
      {"cancelled", false, true, std::nullopt, "", ErrorKind::kCancelled, {}},
      {"earlier context deadline", false, false, 10s, "", ErrorKind::kTimeout, {10s}},
      {"later context deadline", false, false, 90s, "", ErrorKind::kTimeout, {30s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clock for each row, so that Sleeps holds only what this wait asked for.
    testing::FakeClock clock;
    const SteadyTime start = clock.Now();
    Waiter<std::string> waiter;
    if (c.offered) waiter.Offer("v");
    std::stop_source stop;
    if (c.cancelled) stop.request_stop();
    Context ctx(stop.get_token());
    // Counted from the same start as the 30s limit, so an offset of 0s is a deadline already
    // reached when the wait begins.
    if (c.context_deadline) ctx = ctx.WithDeadline(start + *c.context_deadline);

    auto got = waiter.WaitUntil(clock, start + 30s, ctx);
    if (c.value.empty()) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(c.error)) << got.error().Text();
    } else {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, c.value);
    }
    EXPECT_EQ(clock.Sleeps(), c.sleeps);
  }
}

TEST(Waiter, WaitAfterTheValueWasTakenRunsToItsDeadline) {
  testing::FakeClock clock;
  Waiter<int> waiter;
  waiter.Offer(1);
  ASSERT_EQ(waiter.WaitUntil(clock, clock.Now() + 5s).value_or(0), 1);
  auto again = waiter.WaitUntil(clock, clock.Now() + 5s);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(ErrorKind::kTimeout));
  // A single sleep is recorded: the first wait found the value and did not sleep, the second slept
  // its full 5s because a taken value does not come back.
  EXPECT_EQ(clock.Sleeps(), std::vector<Duration>{5s});
}

// The real clock sleeps for real: an Offer or a cancellation from another thread must cut the
// sleep short, long before its deadline.
TEST(Waiter, OfferAndCancellationWakeASleepOnTheRealClock) {
  const platform::Clock& clock = platform::SystemClock();
  {
    Waiter<std::string> waiter;
    // The offer may come before or after the wait starts, and both orders must pass. The thread is
    // declared after the waiter, so it is joined before the waiter it refers to is destroyed.
    std::jthread producer([&waiter] { waiter.Offer("code"); });
    auto got = waiter.WaitUntil(clock, clock.Now() + 60s);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, "code");
  }
  {
    Waiter<std::string> waiter;
    std::stop_source stop;
    // The stop source is likewise declared first and outlives the thread that uses it.
    std::jthread canceller([&stop] { stop.request_stop(); });
    auto got = waiter.WaitUntil(clock, clock.Now() + 60s, Context(stop.get_token()));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(ErrorKind::kCancelled)) << got.error().Text();
  }
}

TEST(Waiter, WaitOnTheSteadyClockEndsWithTheValueTheCancellationOrTheDeadline) {
  {
    Waiter<int> waiter;
    std::jthread producer([&waiter] { waiter.Offer(7); });
    // There is no deadline here, so only the producer's offer can end this wait.
    EXPECT_EQ(waiter.Wait().value_or(0), 7);
  }
  {
    Waiter<int> waiter;
    std::stop_source stop;
    std::jthread canceller([&stop] { stop.request_stop(); });
    auto got = waiter.Wait(Context(stop.get_token()));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(ErrorKind::kCancelled));
  }
  {
    Waiter<int> waiter;
    waiter.Offer(3);
    std::stop_source stop;
    stop.request_stop();
    // Value, stop request and a deadline one second in the past are all present at once, and the
    // value must win.
    EXPECT_EQ(waiter.WaitUntil(std::chrono::steady_clock::now() - 1s, Context(stop.get_token()))
                  .value_or(0),
              3);
  }
  // Each row wraps one way of waiting, so that the waits with an own deadline, a duration or only
  // a context deadline run through the same checks.
  const struct {
    std::string name;
    std::function<Result<int>(Waiter<int>&)> wait;
  } timeouts[] = {
      {"passed deadline",
       [](Waiter<int>& w) { return w.WaitUntil(std::chrono::steady_clock::now() - 1s); }},
      {"short time-out", [](Waiter<int>& w) { return w.WaitFor(5ms); }},
      {"passed context deadline",
       [](Waiter<int>& w) {
         return w.Wait(Context().WithDeadline(std::chrono::steady_clock::now() - 1s));
       }},
      {"context deadline before the own one",
       [](Waiter<int>& w) {
         // The nearer limit must end the wait: 5ms from the context, not the 60s given to WaitFor.
         // A context deadline counts as a time-out, not as a cancellation.
         return w.WaitFor(60s, Context().WithDeadline(std::chrono::steady_clock::now() + 5ms));
       }},
  };
  for (const auto& c : timeouts) {
    SCOPED_TRACE(c.name);
    // Nothing is ever offered to this waiter, so only a deadline can end the wait.
    Waiter<int> waiter;
    auto got = c.wait(waiter);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(ErrorKind::kTimeout)) << got.error().Text();
  }
}

}  // namespace
}  // namespace veldrin::util
