#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/interrupts.h"
#include "session_fixture.h"
#include "sessions/conversation.h"
#include "sessions/names.h"
#include "support/fake_interrupts.h"
#include "support/fake_session_channel.h"

namespace veldrin::sessions {

using testing::FakeInterrupts;

/// A session channel on the platform, short fixed waits and interrupts by hand. The waiting clock
/// lets a completion wait stand until the test ends it; the session fixture's clock passes every
/// wait at once.
class RealtimeTest : public SessionTest {
 protected:
  RealtimeIo Rt(bool waiting_clock = false) {
    RealtimeIo rt;
    rt.io = {&out_, &err_, waiting_clock ? &waiting_clock_ : &clock_};
    rt.interrupts = &interrupts_;
    rt.timings.join_ack = std::chrono::seconds(5);
    rt.timings.prompt_ack = std::chrono::seconds(5);
    rt.timings.answer = std::chrono::seconds(5);
    rt.timings.channel.close_timeout = std::chrono::milliseconds(300);
    return rt;
  }

  /// Runs `step` on a thread of its own once the exchange stands in its completion wait.
  void WhenWaiting(std::function<void()> step) {
    helper_ = std::thread([this, step = std::move(step)] {
      while (waiting_clock_.Sleeps().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      step();
    });
  }
  /// Runs `step` on a thread of its own once the platform has received `frames` messages.
  void WhenReceived(size_t frames, std::function<void()> step) {
    helper_ = std::thread([this, frames, step = std::move(step)] {
      ASSERT_TRUE(platform_.WaitForChannelFrames(frames));
      step();
    });
  }

  void TearDown() override {
    if (helper_.joinable()) helper_.join();
  }

  testing::FakeSessionChannel channel_{platform_};
  testing::FakeClock waiting_clock_{testing::FakeSleep::kWaitsForAdvance};
  FakeInterrupts interrupts_;
  std::thread helper_;
};

}  // namespace veldrin::sessions
