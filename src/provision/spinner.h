#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "util/duration.h"

namespace veldrin::provision {

/// Exactly "1": plain progress lines instead of the animation.
inline constexpr const char* kNoSpinnerVar = "VELDRIN_NO_SPINNER";
/// Set and not empty: plain progress lines as well (for wrappers that capture the output).
inline constexpr const char* kPlainProgressVar = "VELDRIN_PLAIN_PROGRESS";
/// Set and not empty: no colour sequences in progress lines.
inline constexpr const char* kNoColorVar = "VELDRIN_NO_COLOR";

struct SpinnerOptions {
  /// Where the lines go; standard error by default.
  int fd = STDERR_FILENO;
  /// The clock elapsed times are read from.
  const platform::Clock* clock = &platform::SystemClock();
  /// Waits for the next animation frame: true for a tick, false once `stop` is requested. The
  /// default waits 80 ms of real time.
  std::function<bool(const std::stop_token& stop)> wait_tick;
};

/// One long-running step shown on a terminal: an animated line with a frame, the label, the
/// elapsed time and an optional subtitle, ended by one "✓" or "✗" line. Off a terminal (and under
/// CI, TERM=dumb or the switches above) it writes a plain first and final line only.
///
/// A default-constructed spinner is absent: every method then does nothing. Copies share one
/// spinner. Only the first of Success, Fail and Stop has an effect; a spinner dropped without one
/// of them is stopped.
class ProgressSpinner {
 public:
  ProgressSpinner() = default;

  explicit operator bool() const { return state_ != nullptr; }
  /// True when animated; false for plain lines (and for an absent spinner).
  bool Interactive() const;

  void UpdateLabel(std::string label) const;
  /// Replaces the subtitle; a text over 72 bytes is cut to 71 (on a character boundary) plus "…".
  /// An empty text removes the subtitle part.
  void UpdateSubtitle(std::string_view subtitle) const;
  /// Ends with "✓" and the message (the label when empty).
  void Success(std::string_view message = {}) const;
  /// Ends with "✗" and the message (the label and " failed" when empty).
  void Fail(std::string_view message = {}) const;
  /// Ends without a final line.
  void Stop() const;

  struct State;

 private:
  friend ProgressSpinner NewSpinner(std::string label, SpinnerOptions options);
  std::shared_ptr<State> state_;
};

/// Starts a spinner for a step.
ProgressSpinner NewSpinner(std::string label, SpinnerOptions options = {});

/// True when a spinner writing to `fd` would use plain lines.
bool SpinnerPlainMode(int fd);
/// "(0.4s)" below a second, "(59s)" below a minute, "(2m05s)" from a minute on.
std::string FormatElapsed(util::Duration d);
/// The subtitle as shown: at most 72 bytes, else 71 (without splitting a character) and "…".
std::string CutSubtitle(std::string_view text);

}  // namespace veldrin::provision
