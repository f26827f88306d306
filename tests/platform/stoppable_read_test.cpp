/*
 * Reads from a pipe with a stop token, first without a stop and then with one. Without it, reads
 * return what is there and then zero at the end of input. With it, the read fails as kCancelled
 * and takes no bytes, which a plain ReadSome then proves.
 */
#include "platform/stoppable_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/files.h"
#include "support/processes.h"

namespace veldrin::platform {
namespace {

using Pipe = testing::TestPipe;

TEST(ReadSomeUntilStopped, ReadsWhatIsThereThenTheEnd) {
  Pipe p;
  std::stop_source stop;
  ASSERT_TRUE(WriteAll(p.write_end.Get(), "hello"));
  // Three bytes are too few for hello, so it arrives as hel and then lo.
  char buf[3];
  auto n = ReadSomeUntilStopped(p.read_end.Get(), buf, sizeof buf, stop.get_token());
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "hel");
  // With the write end still open, the last read would wait instead of reporting the end.
  p.write_end.Reset();
  n = ReadSomeUntilStopped(p.read_end.Get(), buf, sizeof buf, stop.get_token());
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "lo");
  n = ReadSomeUntilStopped(p.read_end.Get(), buf, sizeof buf, stop.get_token());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
}

TEST(ReadSomeUntilStopped, AStopEndsTheWaitAndLeavesTheInput) {
  Pipe p;
  std::stop_source stop;
  // The thread writes this and the test reads it only after join, so no lock is needed.
  util::Result<size_t> waited = 0;
  std::thread reader([&] {
    char buf[8];
    waited = ReadSomeUntilStopped(p.read_end.Get(), buf, sizeof buf, stop.get_token());
  });
  stop.request_stop();  // before or during the wait: both end it
  reader.join();
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().Is(util::ErrorKind::kCancelled));

  // Input that arrives for a stopped reader is left for the next one.
  ASSERT_TRUE(WriteAll(p.write_end.Get(), "kept"));
  char buf[8];
  EXPECT_FALSE(ReadSomeUntilStopped(p.read_end.Get(), buf, sizeof buf, stop.get_token()));
  auto n = ReadSome(p.read_end.Get(), buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "kept");
}

}  // namespace
}  // namespace veldrin::platform
