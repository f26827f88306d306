#include "provision/spinner.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <latch>
#include <mutex>

#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/processes.h"
#include "support/scoped_env.h"

namespace veldrin::provision {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::ReadAll;
using testing::ScopedEnv;
using testing::TestPipe;

const std::string kErase = "\x1b[2K\r";
const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";
const char* const kFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

std::string Green(const std::string& s) { return "\x1b[32m" + s + "\x1b[0m"; }
std::string Red(const std::string& s) { return "\x1b[31m" + s + "\x1b[0m"; }
std::string Dim(const std::string& s) { return "\x1b[2m" + s + "\x1b[0m"; }
std::string Cyan(const std::string& s) { return "\x1b[36m" + s + "\x1b[0m"; }

// Clears every switch that decides the mode, so the tests do not depend on the runner's.
void ClearSwitches(ScopedEnv& env) {
  testing::UnsetClientVariables(env);
  env.Unset("CI").Set("TERM", "xterm");
}

// A ticker that gives `ticks` frames at once, then reports and waits to be stopped.
struct ManualTicker {
  explicit ManualTicker(int ticks) : left(ticks) {}
  std::function<bool(const std::stop_token&)> Fn() {
    return [this](const std::stop_token& stop) {
      if (left > 0) {
        --left;
        return true;
      }
      done.count_down();
      std::mutex mu;
      std::condition_variable_any cv;
      std::unique_lock lock(mu);
      cv.wait(lock, stop, [] { return false; });
      return false;
    };
  }
  int left;
  std::latch done{1};
};

class PlainSpinner : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSwitches(env_);
    env_.Set("CI", "true");
  }
  ProgressSpinner Start(const std::string& label) {
    return NewSpinner(label, {.fd = pipe_.write_end.Get(), .clock = &clock_});
  }
  std::string Output() {
    pipe_.write_end.Reset();
    return ReadAll(pipe_.read_end.Get());
  }
  ScopedEnv env_;
  FakeClock clock_;
  TestPipe pipe_;
};

TEST_F(PlainSpinner, WritesTheLabelAtOnceAndOneFinalLine) {
  auto spinner = Start("Installing x");
  EXPECT_FALSE(spinner.Interactive());
  spinner.UpdateSubtitle("added 3 packages");
  clock_.Advance(200ms);
  spinner.Success();
  spinner.Success();
  spinner.Fail();
  spinner.Stop();
  EXPECT_EQ(Output(), "Installing x …\n" + Green("✓") + " Installing x (0.2s)\n");
}

TEST_F(PlainSpinner, FailDefaultsToTheLabelAndFailedAndStopWritesNothing) {
  auto failing = Start("Installing x");
  failing.Fail();
  failing.Stop();
  auto stopped = Start("Looking up");
  stopped.Stop();
  stopped.Success("never shown");
  env_.Set(kNoColorVar, "1");
  auto plain = Start("Upgrading y");
  clock_.Advance(61s);
  plain.Success("Upgraded y");
  EXPECT_EQ(Output(), "Installing x …\n" + Red("✗") + " Installing x failed (0.0s)\n" +
                          "Looking up …\n" + "Upgrading y …\n" + "✓ Upgraded y (1m01s)\n");
}

TEST(Spinner, AnAbsentSpinnerDoesNothing) {
  ProgressSpinner absent;
  EXPECT_FALSE(absent);
  absent.UpdateLabel("x");
  absent.UpdateSubtitle("x");
  absent.Success("x");
  absent.Fail("x");
  absent.Stop();
  EXPECT_FALSE(absent.Interactive());
}

TEST(Spinner, ElapsedTimes) {
  const struct {
    util::Duration d;
    const char* text;
  } cases[] = {
      {400ms, "(0.4s)"}, {999ms, "(1.0s)"}, {1s, "(1s)"},        {59900ms, "(59s)"},
      {60s, "(1m00s)"},  {125s, "(2m05s)"}, {3725s, "(62m05s)"}, {0ms, "(0.0s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatElapsed(c.d), c.text);
  }
}

TEST(Spinner, SubtitlesAreCutAt72BytesOnACharacterBoundary) {
  EXPECT_EQ(CutSubtitle(std::string(100, 'a')), std::string(71, 'a') + "…");
  EXPECT_EQ(CutSubtitle(std::string(72, 'a')), std::string(72, 'a'));
  EXPECT_EQ(CutSubtitle(""), "");
  // "é" is two bytes; byte 71 would split the one that starts at byte 70.
  const std::string accented = std::string(70, 'a') + "éééé";
  EXPECT_EQ(CutSubtitle(accented), std::string(70, 'a') + "…");
}

// A terminal in raw mode, so the bytes read back are exactly the bytes written.
struct Pty {
  Pty() {
    struct termios raw;
    ::cfmakeraw(&raw);
    EXPECT_EQ(::openpty(&main_fd, &side_fd, nullptr, &raw, nullptr), 0);
  }
  ~Pty() {
    if (side_fd >= 0) ::close(side_fd);
    ::close(main_fd);
  }
  std::string Drain() {
    ::close(side_fd);
    side_fd = -1;
    return ReadAll(main_fd);
  }
  int main_fd = -1;
  int side_fd = -1;
};

TEST(SpinnerMode, SwitchesAndTheTerminalDecide) {
  const struct {
    const char* name;
    const char* variable;
    const char* value;
    bool on_terminal;
    bool plain;
  } cases[] = {
      {"terminal", nullptr, nullptr, true, false},
      {"not a terminal", nullptr, nullptr, false, true},
      {"CI set", "CI", "true", true, true},
      {"CI empty", "CI", "", true, false},
      {"TERM dumb", "TERM", "dumb", true, true},
      {"TERM dumber", "TERM", "dumber", true, false},
      {"no spinner 1", kNoSpinnerVar, "1", true, true},
      {"no spinner true", kNoSpinnerVar, "true", true, false},
      {"plain progress", kPlainProgressVar, "yes", true, true},
      {"plain progress empty", kPlainProgressVar, "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    ClearSwitches(env);
    if (c.variable != nullptr) env.Set(c.variable, c.value);
    Pty pty;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(SpinnerPlainMode(c.on_terminal ? pty.side_fd : fds[1]), c.plain);
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

TEST(AnimatedSpinner, DrawsFramesWithSubtitleAndEndsWithTheMarkLine) {
  ScopedEnv env;
  ClearSwitches(env);
  Pty pty;
  FakeClock clock;
  ManualTicker ticker(10);
  auto spinner =
      NewSpinner("Installing x", {.fd = pty.side_fd, .clock = &clock, .wait_tick = ticker.Fn()});
  ASSERT_TRUE(spinner.Interactive());
  ticker.done.wait();
  spinner.Fail();
  spinner.Success();
  std::string expected = kHide;
  for (int i = 0; i <= 10; ++i) {
    expected += kErase + Cyan(kFrames[i % 10]) + " Installing x " + Dim("(0.0s)");
  }
  expected += kErase + Red("✗") + " Installing x failed " + Dim("(0.0s)") + "\n" + kShow;
  EXPECT_EQ(pty.Drain(), expected);
}

TEST(AnimatedSpinner, ShowsTheSubtitleAndStopLeavesAnEmptyLine) {
  ScopedEnv env;
  ClearSwitches(env);
  Pty pty;
  FakeClock clock;
  ManualTicker ticker(1);
  // The ticker is first asked after the first frame; it holds the second until the texts change.
  std::latch first_drawn{1};
  std::latch subtitle_set{1};
  auto base = ticker.Fn();
  bool first = true;
  auto spinner = NewSpinner(
      "Installing x",
      {.fd = pty.side_fd, .clock = &clock, .wait_tick = [&](const std::stop_token& stop) {
         if (first) {
           first = false;
           first_drawn.count_down();
           subtitle_set.wait();
         }
         return base(stop);
       }});
  first_drawn.wait();
  spinner.UpdateSubtitle("added 3 packages");
  spinner.UpdateLabel("Installing y");
  subtitle_set.count_down();
  ticker.done.wait();
  spinner.Stop();
  spinner.Success();
  EXPECT_EQ(pty.Drain(), kHide + kErase + Cyan("⠋") + " Installing x " + Dim("(0.0s)") + kErase +
                             Cyan("⠙") + " Installing y " + Dim("(0.0s)") + " " +
                             Dim("— added 3 packages") + kErase + kShow);
}

// The spinner as the program runs it: on its own standard error, a terminal, in a child process
// started with forkpty, under the switches that turn the animation off.
TEST(AnimatedSpinner, OnTheProcessTerminalTheSwitchesGivePlainLines) {
  const struct {
    const char* name;
    const char* variable;
    const char* value;
    bool animated;
  } cases[] = {
      {"nothing set", nullptr, nullptr, true},
      {"CI=true", "CI", "true", false},
      {"TERM=dumb", "TERM", "dumb", false},
      {"no-spinner switch", kNoSpinnerVar, "1", false},
      {"plain-progress switch", kPlainProgressVar, "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct termios raw;
    ::cfmakeraw(&raw);
    int main_fd = -1;
    const pid_t pid = ::forkpty(&main_fd, nullptr, &raw, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ScopedEnv env;
      ClearSwitches(env);
      if (c.variable != nullptr) env.Set(c.variable, c.value);
      FakeClock clock;
      ManualTicker ticker(0);
      auto spinner = NewSpinner("Installing x", {.clock = &clock, .wait_tick = ticker.Fn()});
      if (spinner.Interactive()) ticker.done.wait();
      spinner.Success();
      _exit(0);
    }
    const std::string out = ReadAll(main_fd);
    ::close(main_fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string mark = Green("✓") + " Installing x";
    if (c.animated) {
      EXPECT_EQ(out, kHide + kErase + Cyan("⠋") + " Installing x " + Dim("(0.0s)") + kErase + mark +
                         " " + Dim("(0.0s)") + "\n" + kShow);
    } else {
      EXPECT_EQ(out, "Installing x …\n" + mark + " (0.0s)\n");
    }
  }
}

}  // namespace
}  // namespace veldrin::provision
