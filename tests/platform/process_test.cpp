/*
 * Starts real child processes, mostly through /bin/sh scripts, and checks their streams,
 * environment, group membership and the way they end. Expectations about a process are read back
 * from the system with the support helpers, not just from the ChildProcess object. The
 * cancellation tests hand WaitCopying a token that is already stopped, so their outcome does not
 * depend on timing.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stop_token>

#include "support/processes.h"

namespace veldrin::platform {
namespace {

using testing::StartShell;

TEST(ChildProcess, CopiesEachStreamAndReportsTheExit) {
  auto child = StartShell({"-c", "printf out; printf err >&2; exit 3"}, Stdio::kPipe);
  std::string out, err;
  auto status = child.WaitCopying(
      util::Context(), [&](std::string_view s) { out += s; },
      [&](std::string_view s) { err += s; });
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(out, "out");
  EXPECT_EQ(err, "err");
  EXPECT_EQ(status->code, 3);
  EXPECT_EQ(status->Text(), "exit status 3");

  // A program that cannot be found is an error of Spawn itself, not an exit status of a child that
  // did start.
  SpawnOptions missing;
  missing.program = "veldrin-no-such-program";
  auto not_found = ChildProcess::Spawn(missing);
  ASSERT_FALSE(not_found);
  EXPECT_TRUE(not_found.error().Is(util::ErrorKind::kNotFound));
}

// A descriptor some library opened without close-on-exec stays out of the child.
TEST(ChildProcess, KeepsOnlyTheThreeStandardStreams) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // inheritable: no O_CLOEXEC
  // The shell looks up its own descriptors under /proc/$$/fd. Descriptors 1 and 2 are the control:
  // they must show as open, or closed for the other two would prove nothing.
  const std::string script = "for fd in " + std::to_string(fds[0]) + " " + std::to_string(fds[1]) +
                             " 1 2; do [ -e /proc/$$/fd/$fd ] && printf 'open ' || printf "
                             "'closed '; done";
  auto child = StartShell({"-c", script}, Stdio::kPipe);
  // Reading to the end comes before Wait, so the child cannot be stuck writing to a full pipe
  // while the test waits for it.
  const std::string out = testing::ReadAll(child.StdoutPipe().Get());
  ASSERT_TRUE(child.Wait());
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(out, "closed closed open open ");
}

TEST(ChildProcess, GetsExactlyTheGivenEnvironment) {
  SpawnOptions options;
  options.program = "/bin/sh";
  // Without a colon, ${TWO-unset} gives unset only when TWO is not in the environment; an empty
  // TWO would print as 1| instead.
  options.args = {"-c", "echo \"$ONE|${TWO-unset}\""};
  options.env = std::vector<std::string>{"ONE=1"};
  options.stdout_mode = Stdio::kPipe;
  auto child = ChildProcess::Spawn(options);
  ASSERT_TRUE(child);
  std::string out;
  ASSERT_TRUE(child->WaitCopying(
      util::Context(), [&](std::string_view s) { out += s; }, nullptr));
  EXPECT_EQ(out, "1|unset\n");
}

TEST(ChildProcess, CancellationKillsTheGroup) {
  auto child = StartShell({"-c", "sleep 30 & sleep 30; wait"}, Stdio::kPipe);
  std::stop_source stop;
  stop.request_stop();
  auto status = child.WaitCopying(util::Context(stop.get_token()), nullptr, nullptr);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Is(util::ErrorKind::kCancelled));
  EXPECT_FALSE(child.Running());
  EXPECT_TRUE(testing::GroupEnds(child.Pid()));
}

TEST(ChildProcess, CancellationAlsoEndsMembersThatOutliveTheLeader) {
  // The background sleep keeps the output pipe open after the shell has exited.
  auto child = StartShell({"-c", "sleep 30 & exit 0"}, Stdio::kPipe);
  // This Wait reaps only the shell. Its process group lives on while the sleep is a member, so the
  // shell's pid still names the group below.
  ASSERT_TRUE(child.Wait());
  std::stop_source stop;
  stop.request_stop();
  auto status = child.WaitCopying(util::Context(stop.get_token()), nullptr, nullptr);
  ASSERT_FALSE(status);
  EXPECT_TRUE(testing::GroupEnds(child.Pid()));
}

TEST(ChildProcess, LeadsTheGroupOrSessionItIsGiven) {
  const int our_group = static_cast<int>(::getpgrp());
  const int our_session = static_cast<int>(::getsid(0));
  // A new session always comes with a new group, and its creator leads both. That is why
  // new_session alone sets leads_group, and why the last row expects the same as the one before
  // it.
  const struct {
    const char* name;
    bool new_process_group;
    bool new_session;
    bool leads_group;
    bool leads_session;
  } cases[] = {
      {"in our group", false, false, false, false},
      {"a group of its own", true, false, true, false},
      {"a session of its own", false, true, true, true},
      {"a session, whatever the group flag says", true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnOptions options;
    options.program = "sleep";
    options.args = {"30"};
    options.new_process_group = c.new_process_group;
    options.new_session = c.new_session;
    auto child = ChildProcess::Spawn(options);
    ASSERT_TRUE(child) << child.error().Text();
    const auto stat = testing::ReadProcessStat(child->Pid());
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->pgrp, c.leads_group ? child->Pid() : our_group);
    EXPECT_EQ(stat->session, c.leads_session ? child->Pid() : our_session);
    // The group it leads is what KillGroup ends; the destructor reaps it either way.
    ASSERT_TRUE(child->KillGroup());
    auto status = child->Wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Text(), "signal: killed");
  }
}

TEST(ChildProcess, TryWaitReapsOnlyAnEndedChild) {
  // With exec the sleep replaces the shell under the same pid, so Kill hits the sleep and leaves
  // no orphan.
  auto child = StartShell({"-c", "exec sleep 30"});
  // The result has two layers: the outer one says whether the check worked, the inner optional is
  // empty while the child runs.
  auto running = child.TryWait();
  ASSERT_TRUE(running) << running.error().Text();
  EXPECT_FALSE(running->has_value());
  EXPECT_TRUE(child.Running());

  ASSERT_TRUE(child.Kill());
  // Kill only sends the signal. Waiting for the zombie state makes sure the child has ended but is
  // not yet reaped, or TryWait could still find it running.
  ASSERT_TRUE(testing::BecomesZombie(child.Pid()));
  auto ended = child.TryWait();
  ASSERT_TRUE(ended);
  ASSERT_TRUE(ended->has_value());
  EXPECT_EQ((*ended)->Text(), "signal: killed");
  EXPECT_FALSE(child.Running());
  EXPECT_FALSE(testing::ReadProcessStat(child.Pid())) << "reaped";
  // Once reaped, the status is kept.
  auto again = child.TryWait();
  ASSERT_TRUE(again && again->has_value());
  EXPECT_EQ((*again)->Text(), "signal: killed");
  // A child that was never started gives an error, not the empty optional that would mean it is
  // still running.
  EXPECT_FALSE(ChildProcess().TryWait());
}

}  // namespace
}  // namespace veldrin::platform
