/*
 * Checks the two halves of the realtime keep-alive: a heartbeat that writes a ping after each
 * interval, and the answer to a keepalive message. A Recorder takes the place of the connection
 * and keeps the written texts. The heartbeat runs on a fake clock, so its tests wait until a sleep
 * is on record, advance the clock and then wait for the write. Answers are written before the call
 * returns, so those tests read the record straight away.
 */
#include "realtime/keepalive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"

namespace veldrin::realtime {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Records what the keep-alive writes, and checks that it writes under the caller's lock.
struct Recorder {
  std::mutex write_lock;
  // Guards written, apart from write_lock, so a test can read the record without taking the lock
  // under test.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> written;
  // Read without mu, so set it before the writer is in use.
  bool fail = false;

  MessageWriter Writer() {
    // The writer holds a pointer to this Recorder, which must therefore outlive it. A text is
    // recorded before fail is looked at, so a failing write is counted too.
    return [this](std::string_view text) -> util::Status {
      EXPECT_FALSE(write_lock.try_lock()) << "written without the caller's lock";
      {
        std::lock_guard lock(mu);
        written.emplace_back(text);
      }
      cv.notify_all();
      if (fail) return util::Failf("broken pipe");
      return {};
    };
  }
  // The count is checked under mu, so a text recorded before the call also counts. Returns false
  // if n texts have not come within ten seconds of real time.
  bool WaitFor(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return written.size() >= n; });
  }
  std::vector<std::string> Written() {
    std::lock_guard lock(mu);
    return written;
  }
};

void WaitForSleeps(const testing::FakeClock& clock, size_t n) {
  while (clock.Sleeps().size() < n) std::this_thread::yield();
}

TEST(ChannelHeartbeat, BeatsEveryIntervalWithTheWallTimeInMilliseconds) {
  struct Case {
    util::Duration interval;
    util::Duration expected;
  };
  // An interval of zero selects the default of 25 seconds.
  for (const Case& c : {Case{0s, 25s}, Case{1s, 1s}}) {
    SCOPED_TRACE(c.expected.count());
    testing::FakeClock clock(testing::FakeSleep::kWaitsForAdvance);
    clock.SetWall(platform::SystemTime(std::chrono::milliseconds(1'767'225'600'123)));
    Recorder rec;
    rec.fail = true;  // a failing write changes nothing
    StopFunction stop = StartChannelHeartbeat(rec.Writer(), rec.write_lock, c.interval, clock);
    // The first beat comes one interval after the start, not at once: in round 1 the record must
    // still be empty before the clock advances.
    for (size_t beat = 1; beat <= 3; ++beat) {
      WaitForSleeps(clock, beat);
      EXPECT_EQ(rec.Written().size(), beat - 1);
      clock.Advance(c.expected);
      ASSERT_TRUE(rec.WaitFor(beat));
    }
    stop();
    // The stamp is the wall time after the first advance: with 25s it is 1767225600123 + 25000 =
    // 1767225625123.
    const auto ms = 1'767'225'600'123 +
                    std::chrono::duration_cast<std::chrono::milliseconds>(c.expected).count();
    EXPECT_EQ(rec.Written().at(0),
              R"({"jsonrpc":"2.0","method":"ping","params":{"ts":)" + std::to_string(ms) + "}}");
    for (auto d : clock.Sleeps()) EXPECT_EQ(d, c.expected);
  }
}

TEST(ChannelHeartbeat, NothingIsWrittenAfterStopAndStopMayRepeat) {
  testing::FakeClock clock(testing::FakeSleep::kWaitsForAdvance);
  Recorder rec;
  StopFunction stop = StartChannelHeartbeat(rec.Writer(), rec.write_lock, 0s, clock);
  WaitForSleeps(clock, 1);
  clock.Advance(25s);
  ASSERT_TRUE(rec.WaitFor(1));
  stop();
  stop();
  clock.Advance(100s);
  EXPECT_EQ(rec.Written().size(), 1u);
}

TEST(InstancePingAnswer, EchoesTheNumberOrZero) {
  struct Case {
    const char* name;
    json message;
    const char* answer;
  };
  // A double without a fraction is written as an integer. List params, a missing key, a text such
  // as "5" or no params at all still get an answer, with ts 0.
  const Case cases[] = {
      {"13-digit stamp",
       {{"method", "keepalive"}, {"params", {{"ts", 1767225600123}}}},
       R"({"jsonrpc":"2.0","method":"keepalive.ack","params":{"ts":1767225600123}})"},
      {"stamp held as a double",
       {{"method", "keepalive"}, {"params", {{"ts", 1767225600123.0}}}},
       R"({"jsonrpc":"2.0","method":"keepalive.ack","params":{"ts":1767225600123}})"},
      {"fraction kept",
       {{"method", "keepalive"}, {"params", {{"ts", 1.5}}}},
       R"({"jsonrpc":"2.0","method":"keepalive.ack","params":{"ts":1.5}})"},
      {"list params",
       {{"method", "keepalive"}, {"params", json::array({1})}},
       R"({"jsonrpc":"2.0","method":"keepalive.ack","params":{"ts":0}})"},
      {"missing key",
       {{"method", "keepalive"}, {"params", {{"other", 5}}}},
       R"({"jsonrpc":"2.0","method":"keepalive.ack","params":{"ts":0}})"},
      {"text value",
       {{"method", "keepalive"}, {"params", {{"ts", "5"}}}},
       R"({"jsonrpc":"2.0","method":"keepalive.ack","params":{"ts":0}})"},
      {"no params",
       {{"method", "keepalive"}},
       R"({"jsonrpc":"2.0","method":"keepalive.ack","params":{"ts":0}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    EXPECT_TRUE(AnswerInstancePing(rec.Writer(), rec.write_lock, c.message));
    EXPECT_EQ(rec.Written(), std::vector<std::string>{c.answer});
  }
}

TEST(InstancePingAnswer, OtherMessagesAreLeftAlone) {
  for (const json& message :
       {json{{"method", "ping"}}, json{{"method", 7}}, json::object(), json::array()}) {
    SCOPED_TRACE(message.dump());
    Recorder rec;
    EXPECT_FALSE(AnswerInstancePing(rec.Writer(), rec.write_lock, message));
    EXPECT_TRUE(rec.Written().empty());
  }
}

TEST(InstancePingAnswer, WriteErrorIsIgnored) {
  Recorder rec;
  rec.fail = true;
  // True says that the message was recognised, not that the answer got through.
  EXPECT_TRUE(AnswerInstancePing(rec.Writer(), rec.write_lock, {{"method", "keepalive"}}));
}

}  // namespace
}  // namespace veldrin::realtime
