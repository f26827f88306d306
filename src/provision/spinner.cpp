#include "provision/spinner.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "util/strings.h"

namespace veldrin::provision {
namespace {

constexpr std::array<std::string_view, 10> kFrames = {"⠋", "⠙", "⠹", "⠸", "⠼",
                                                      "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kEraseLine = "\x1b[2K\r";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kReset = "\x1b[0m";
constexpr auto kFrameInterval = std::chrono::milliseconds(80);
constexpr size_t kSubtitleLimit = 72;

std::string Colour(std::string_view sequence, std::string_view text) {
  if (!platform::GetEnv(kNoColorVar).empty()) return std::string(text);
  return fmt::format("{}{}{}", sequence, text, kReset);
}

bool WaitRealTick(const std::stop_token& stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, kFrameInterval, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

struct ProgressSpinner::State {
  std::atomic<std::shared_ptr<const std::string>> label;
  std::atomic<std::shared_ptr<const std::string>> subtitle;
  util::SteadyTime started_at;
  const platform::Clock* clock = nullptr;
  int fd = STDERR_FILENO;
  bool interactive = false;
  std::atomic<bool> stopped{false};
  std::function<bool(const std::stop_token&)> wait_tick;
  std::jthread animation;

  ~State() {
    // A spinner dropped while running must not leave the cursor hidden.
    if (!stopped.exchange(true)) Finish("");
  }

  void Write(std::string_view text) const {
    [[maybe_unused]] auto w = platform::WriteAll(fd, text);
  }

  std::string Elapsed() const { return FormatElapsed(clock->Now() - started_at); }

  void Render(size_t counter) const {
    const auto current_label = label.load();
    const auto current_subtitle = subtitle.load();
    std::string line = fmt::format("{}{} {} {}", kEraseLine, Colour(kCyan, kFrames[counter % 10]),
                                   *current_label, Colour(kDim, Elapsed()));
    if (current_subtitle && !current_subtitle->empty()) {
      line += " " + Colour(kDim, "— " + *current_subtitle);
    }
    Write(line);
  }

  void Animate(const std::stop_token& stop) {
    size_t counter = 0;
    Render(counter);
    while (wait_tick(stop)) Render(++counter);
  }

  // Ends the animation and writes the final line, if any; the animation has stopped writing
  // before this writes, so the final line always comes last.
  void Finish(const std::string& final_line) {
    if (interactive) {
      animation.request_stop();
      if (animation.joinable()) animation.join();
      if (final_line.empty()) {
        Write(fmt::format("{}{}", kEraseLine, kShowCursor));
      } else {
        Write(fmt::format("{}{} {}\n{}", kEraseLine, final_line, Colour(kDim, Elapsed()),
                          kShowCursor));
      }
    } else if (!final_line.empty()) {
      Write(fmt::format("{} {}\n", final_line, Elapsed()));
    }
  }
};

bool SpinnerPlainMode(int fd) {
  if (platform::GetEnv(kNoSpinnerVar) == "1") return true;
  if (!platform::GetEnv(kPlainProgressVar).empty()) return true;
  if (!platform::GetEnv("CI").empty()) return true;
  if (platform::GetEnv("TERM") == "dumb") return true;
  return !platform::IsTerminal(fd);
}

std::string FormatElapsed(util::Duration d) {
  if (d < std::chrono::seconds(1)) {
    return fmt::format("({:.1f}s)", std::chrono::duration<double>(d).count());
  }
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (secs < 60) return fmt::format("({}s)", secs);
  return fmt::format("({}m{:02}s)", secs / 60, secs % 60);
}

std::string CutSubtitle(std::string_view text) {
  if (text.size() <= kSubtitleLimit) return std::string(text);
  return std::string(util::CutUtf8(text, kSubtitleLimit - 1)) + "…";
}

ProgressSpinner NewSpinner(std::string label, SpinnerOptions options) {
  ProgressSpinner spinner;
  auto state = std::make_shared<ProgressSpinner::State>();
  state->label.store(std::make_shared<const std::string>(std::move(label)));
  state->clock = options.clock != nullptr ? options.clock : &platform::SystemClock();
  state->started_at = state->clock->Now();
  state->fd = options.fd;
  state->wait_tick = options.wait_tick ? std::move(options.wait_tick) : WaitRealTick;
  state->interactive = !SpinnerPlainMode(options.fd);
  if (!state->interactive) {
    state->Write(fmt::format("{} …\n", *state->label.load()));
  } else {
    state->Write(kHideCursor);
    ProgressSpinner::State* raw = state.get();
    state->animation = std::jthread([raw](const std::stop_token& stop) { raw->Animate(stop); });
  }
  spinner.state_ = std::move(state);
  return spinner;
}

bool ProgressSpinner::Interactive() const { return state_ && state_->interactive; }

void ProgressSpinner::UpdateLabel(std::string label) const {
  if (!state_) return;
  state_->label.store(std::make_shared<const std::string>(std::move(label)));
}

void ProgressSpinner::UpdateSubtitle(std::string_view subtitle) const {
  if (!state_) return;
  state_->subtitle.store(std::make_shared<const std::string>(CutSubtitle(subtitle)));
}

void ProgressSpinner::Success(std::string_view message) const {
  if (!state_ || state_->stopped.exchange(true)) return;
  const std::string text = message.empty() ? *state_->label.load() : std::string(message);
  state_->Finish(Colour(kGreen, "✓") + " " + text);
}

void ProgressSpinner::Fail(std::string_view message) const {
  if (!state_ || state_->stopped.exchange(true)) return;
  const std::string text =
      message.empty() ? *state_->label.load() + " failed" : std::string(message);
  state_->Finish(Colour(kRed, "✗") + " " + text);
}

void ProgressSpinner::Stop() const {
  if (!state_ || state_->stopped.exchange(true)) return;
  state_->Finish("");
}

}  // namespace veldrin::provision
