#pragma once

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::installers {

/// The persisted state of a periodic version check: compact JSON with the four keys in this
/// order, always all of them.
struct UpdateCheckState {
  int64_t last_check_at = 0;         // "lastCheckAt": the last attempt, Unix milliseconds; 0: never
  int64_t last_success_at = 0;       // "lastSuccessAt": the last successful lookup; 0: never
  std::string latest_known;          // "latestKnown": what that lookup returned
  int64_t consecutive_failures = 0;  // "consecutiveFailures": failed lookups since then
  bool operator==(const UpdateCheckState&) const = default;
};

/// The state at `path`. Never fails: a missing or unreadable file gives the zero state, members
/// that do not decode stay zero, and a negative failure count reads as 0.
UpdateCheckState LoadUpdateCheckState(const std::string& path);
/// Writes the state atomically (file 0644, folders 0755).
util::Status SaveUpdateCheckState(const std::string& path, const UpdateCheckState& state);

/// The state as the file holds it.
std::string EncodeUpdateCheckState(const UpdateCheckState& state);

/// True while no check is due at `now_ms`: 30 minutes after the last success without failures;
/// 10 minutes, 1 hour, or 6 hours after the last attempt for 1, 2, or 3 and more failures. Due
/// again at exactly that interval; a stored time in the future counts as recent.
bool UpdateCheckSuppressed(const UpdateCheckState& state, int64_t now_ms);

/// True only when both texts are versions and `latest` is above `installed`.
bool IsNewerVersion(std::string_view installed, std::string_view latest);

/// The time of the clock's wall in Unix milliseconds.
int64_t UnixMillis(const platform::Clock& clock);

/// The largest latest-version document read.
inline constexpr size_t kMaxLatestDocumentBytes = size_t{1024} * 1024;

/// One lookup of a latest-version document at `url`: a GET with its own client (8 s, no proxy,
/// debug lines). Any status other than 200 is the error "HTTP <status>"; the body must be a JSON
/// object of at most 1 MiB whose string `version` is absent, empty or a semantic version.
util::Result<std::string> FetchLatestVersionDocument(
    const util::Context& ctx, const std::string& url,
    const platform::Clock& clock = platform::SystemClock());

/// One component's periodic check.
struct UpdateCheck {
  std::string state_path;
  std::string display_name;
  /// Exactly "1": the newer-version notice is not shown (the state is still recorded).
  std::string quiet_var;
  /// The lookup, under the check's 8-second deadline.
  std::function<util::Result<std::string>(const util::Context&)> fetch;
  const platform::Clock* clock = &platform::SystemClock();
  /// Whether standard error is a terminal; the notice is shown only on one.
  std::function<bool()> is_terminal;
  std::ostream* err = &std::cerr;
};

/// One check: look up, record the result (a failure advances the back-off and goes to the debug
/// log only), and tell of a newer version on a terminal unless quieted.
void RunUpdateCheck(const UpdateCheck& check, const std::string& installed);

/// Unless `disable_var` is exactly "1" or the check is not due, starts RunUpdateCheck on a
/// background task that nobody waits for, with the version `installed_version` gives. Any fault
/// inside the task is caught and dropped.
void MaybeStartUpdateCheck(UpdateCheck check, const std::string& disable_var,
                           const std::function<std::string()>& installed_version);

}  // namespace veldrin::installers
