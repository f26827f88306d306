// The realtime session commands as a user meets them: the real binary, its pipes and Ctrl+C.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "sessions/names.h"
#include "support/fake_platform.h"
#include "support/fake_session_channel.h"
#include "support/fake_storage.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace veldrin {
namespace {

using testing::FakeSessionChannel;
using testing::SessionChannelScript;
using namespace std::chrono_literals;

// Starts session commands as child processes and steers them while they run. A test waits for
// known text in a pipe, or for frames on the fake channel, and then interrupts the child, sends it
// events or drops its connection. ReadUntil() collects output in out_ or err_ up to that point;
// Finish() appends the rest to the same strings and returns the exit code, so checks on a complete
// stream belong after Finish(). kWaiting is the text that shows the wait for the answer has begun.
constexpr const char* kWaiting = "Waiting for the session's answer";

// Reads from the pipe into `acc` until it holds `needle`; false when the pipe ends or the time
// runs out first.
bool ReadUntil(platform::UniqueFd& fd, std::string& acc, const std::string& needle,
               std::chrono::milliseconds limit = 20s) {
  // Fixed once before the loop, so the limit covers the whole wait and does not start again with
  // each piece of output. The steady clock keeps changes of the system time out of it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (acc.find(needle) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd.Get(), POLLIN, 0};
    // Zero means that the time ran out and a negative value an error such as an interrupting
    // signal. Both go back to the top, where the deadline decides whether to go on.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    auto n = platform::ReadSome(fd.Get(), buf, sizeof(buf));
    // Zero bytes mean that the writing end is closed, so the needle can no longer arrive.
    if (!n || *n == 0) return false;
    // Keeps all that was read, including text after the needle, so later checks on the stream lose
    // nothing.
    acc.append(buf, *n);
  }
  return true;
}

class SessionPromptE2E : public ::testing::Test {
 protected:
  platform::ChildProcess Start(const std::vector<std::string>& args) {
    testing::RunOptions options =
        testing::SignedInRunOptions(home_.path(), platform_.base_url(), "SESSION");
    platform::SpawnOptions spawn;
    spawn.program = testing::VeldrinBinary();
    spawn.args = args;
    spawn.env = testing::ProgramEnvironment(options);
    spawn.working_dir = home_.path();
    // The child gets no input, so nothing but the channel and the signals can steer it.
    spawn.stdin_mode = platform::Stdio::kNull;
    spawn.stdout_mode = platform::Stdio::kPipe;
    spawn.stderr_mode = platform::Stdio::kPipe;
    auto child = platform::ChildProcess::Spawn(spawn);
    EXPECT_TRUE(child) << child.error().Text();
    return std::move(*child);
  }

  // The rest of both streams, then the exit code.
  int Finish(platform::ChildProcess& child) {
    auto status = child.WaitCopying(
        util::Context(), [this](std::string_view s) { out_.append(s); },
        [this](std::string_view s) { err_.append(s); });
    EXPECT_TRUE(status) << status.error().Text();
    // -1 marks a failed wait and equals none of the exit codes the tests expect, so the caller's
    // check fails as well.
    return status ? status->code : -1;
  }

  std::vector<std::string> Methods() const { return channel_.Methods(); }

  testing::TempDir home_;
  testing::FakePlatform platform_;
  testing::FakeSessionChannel channel_{platform_};
  std::string out_, err_;
};

TEST_F(SessionPromptE2E, CtrlCWhileWaitingLeavesAndExitsZero) {
  platform::ChildProcess child = Start({"session", "prompt", "s1", "hi"});
  ASSERT_TRUE(ReadUntil(child.StderrPipe(), err_, kWaiting)) << err_;
  ASSERT_TRUE(child.InterruptGroup());
  // A second interrupt straight after the first must change nothing: the command still leaves the
  // channel and exits with 0.
  ASSERT_TRUE(child.InterruptGroup());
  EXPECT_EQ(Finish(child), 0) << err_;
  EXPECT_NE(err_.find("Stopped waiting; the session goes on.\n"), std::string::npos) << err_;
  // The list ends with "leave" and holds no cancel request, which fits the message that the
  // session goes on.
  EXPECT_EQ(Methods(), (std::vector<std::string>{"join", "session.prompt", "leave"}));
}

TEST_F(SessionPromptE2E, CtrlCDuringTheAcknowledgementWaitEndsOnceAccepted) {
  SessionChannelScript script;
  // Keeps the fake from acknowledging the prompt by itself; the test sends the acknowledgement
  // later, at a moment of its choice.
  script.ack_prompt = false;
  channel_.SetScript(script);
  platform::ChildProcess child = Start({"session", "chat", "s1", "--prompt", "hi"});
  // Waits for the join and the prompt, so the interrupt arrives after the prompt has gone out and
  // before its acknowledgement.
  ASSERT_TRUE(platform_.WaitForChannelFrames(2));
  ASSERT_TRUE(child.InterruptGroup());
  // Still waiting for the acknowledgement: the interrupt did not end the process.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(child.Running());
  const auto start = std::chrono::steady_clock::now();
  platform_.SendOnChannels(FakeSessionChannel::PromptAccepted());
  EXPECT_EQ(Finish(child), 0) << err_;
  // The interrupt was remembered during the wait, so the acknowledgement alone ends the command
  // soon, with no second Ctrl-C.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_NE(err_.find("Stopped waiting; the session goes on.\n"), std::string::npos) << err_;
}

TEST_F(SessionPromptE2E, ChunksReachAPipeAsTheyComeAndADropFailsAtOnce) {
  platform::ChildProcess child = Start({"session", "prompt", "s1", "hi"});
  ASSERT_TRUE(ReadUntil(child.StderrPipe(), err_, kWaiting)) << err_;
  platform_.SendOnChannels(FakeSessionChannel::Chunk("one "));
  // Seen before the second chunk is even sent.
  ASSERT_TRUE(ReadUntil(child.StdoutPipe(), out_, "one ")) << out_;
  platform_.SendOnChannels(FakeSessionChannel::Chunk("two"));
  // The needle spans both chunks. It can match because out_ still holds "one " from the earlier
  // call.
  ASSERT_TRUE(ReadUntil(child.StdoutPipe(), out_, "one two")) << out_;
  const auto start = std::chrono::steady_clock::now();
  platform_.DropChannels();
  EXPECT_EQ(Finish(child), 1);
  // A bound on the time shows that the drop itself ends the wait, not some longer time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // The partial answer stays as it was streamed, with no newline or message added to standard
  // output.
  EXPECT_EQ(out_, "one two");
  EXPECT_NE(err_.find("Error: the session channel's connection was lost while waiting for the "
                      "answer\n"),
            std::string::npos)
      << err_;
}

TEST_F(SessionPromptE2E, IdleEndsTheWaitWithTheStreamedText) {
  platform::ChildProcess child = Start({"session", "prompt", "s1", "hi"});
  ASSERT_TRUE(ReadUntil(child.StderrPipe(), err_, kWaiting)) << err_;
  platform_.SendOnChannels(FakeSessionChannel::Chunk("answer"));
  // Sent after the chunk, so the text must be printed before the idle status ends the wait.
  platform_.SendOnChannels(FakeSessionChannel::Status("idle"));
  EXPECT_EQ(Finish(child), 0) << err_;
  EXPECT_EQ(out_, "answer");
  EXPECT_NE(err_.find("The session is idle again.\n"), std::string::npos) << err_;
}

TEST_F(SessionPromptE2E, AMissingFileStopsTheUploadsAndOpensNoChannel) {
  testing::FakeStorage storage(platform_);
  const std::string first = home_.WriteFile("one.txt", "1");
  const std::string third = home_.WriteFile("three.txt", "3");
  const std::string missing = home_.Join("two.txt");
  // The second -f names two files with a comma, which makes the order one.txt, two.txt, three.txt
  // with the missing file in the middle.
  platform::ChildProcess child =
      Start({"session", "prompt", "s1", "hi", "-f", first, "-f", missing + "," + third});
  EXPECT_EQ(Finish(child), 1) << err_;
  // The one upload is one.txt. The failure at two.txt stops the work before three.txt, and the
  // check below shows that the conversation channel was not requested either.
  EXPECT_EQ(storage.Uploads().size(), 1u);
  EXPECT_EQ(platform_.Count("GET", sessions::kConversationPath), 0u);
  EXPECT_NE(err_.find("Error: upload " + missing + ": "), std::string::npos) << err_;
}

TEST_F(SessionPromptE2E, SingleRequestsPrintOneLineOrFailWithExitOne) {
  const struct {
    std::vector<std::string> args;
    std::string answer;
    int code;
    std::string out;
    std::string err;
  } cases[] = {
      {{"session", "cancel", "s1"},
       R"({"result":{"b":2.0,"a":"<x>"}})",
       0,
       "{\"a\":\"\\u003cx\\u003e\",\"b\":2}\n",
       ""},
      {{"session", "publish", "s1", "-o", "json"}, "{}", 0, "Publish request sent.\n", ""},
      {{"session", "outcome", "s1", "t1", "approved"}, R"({"result":1})", 0, "Outcome sent.\n", ""},
      {{"session", "publish", "s1"},
       R"({"error":{"code":-32000,"message":"not ready"}})",
       1,
       "",
       "Error: publish the session: the platform answered with error -32000: not ready\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    SessionChannelScript script;
    script.answer = c.answer;
    channel_.SetScript(script);
    // Finish() appends, so text left from the previous row would break the exact comparisons
    // below.
    out_.clear();
    err_.clear();
    platform::ChildProcess child = Start(c.args);
    EXPECT_EQ(Finish(child), c.code) << err_;
    EXPECT_EQ(out_, c.out);
    EXPECT_EQ(err_, c.err);
  }
}

}  // namespace
}  // namespace veldrin
