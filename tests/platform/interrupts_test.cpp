/*
 * Raises SIGINT in the test process itself and watches subscriptions take over its disposition and
 * give it back. Each callback lands in a Counter, whose mutex and condition variable let the test
 * wait for a call made on another thread. The disposition is shared by the whole process, so the
 * test saves it first and restores it last.
 */
#include "platform/interrupts.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace veldrin::platform {
namespace {

using namespace std::chrono_literals;

// Counts the interrupts a subscription saw.
struct Counter {
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;

  void Hit() {
    std::lock_guard lock(mu);
    ++calls;
    cv.notify_all();
  }
  // The predicate looks at the running total, so a call made before the wait still counts. False
  // means that five seconds passed with fewer than n calls.
  bool WaitFor(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 5s, [&] { return calls >= n; });
  }
};

void (*CurrentHandler())(int) {
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  return now.sa_handler;
}

TEST(SystemInterrupts, ASubscriptionTakesEachInterruptAndGivesTheOldDispositionBack) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &before), 0);
  {
    Counter first, second;
    auto a = SystemInterrupts().Subscribe([&first] { first.Hit(); });
    auto b = SystemInterrupts().Subscribe([&second] { second.Hit(); });
    EXPECT_NE(CurrentHandler(), SIG_IGN);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(first.WaitFor(1));
    ASSERT_TRUE(second.WaitFor(1));
    b.reset();
    // Still caught while one subscription is left; the ended one hears nothing more.
    EXPECT_NE(CurrentHandler(), SIG_IGN);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(first.WaitFor(2));
    EXPECT_EQ(second.calls, 1);
  }
  EXPECT_EQ(CurrentHandler(), SIG_IGN);
  ::sigaction(SIGINT, &before, nullptr);
}

}  // namespace
}  // namespace veldrin::platform
