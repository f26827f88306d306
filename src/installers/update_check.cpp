/*
 * Looks up whether a newer version of a component is published and keeps the outcome of each
 * lookup in a small JSON file, which decides when the next one may run. MaybeStartUpdateCheck
 * reads that file and starts a detached thread only when a check is due. On that thread
 * RunUpdateCheck loads the file again, calls the supplied lookup, saves the new state and, if the
 * result is newer, may print a notice. FetchLatestVersionDocument does such a lookup over the
 * network and validates the version text before handing it on.
 */
#include "installers/update_check.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <thread>

#include "net/client_factory.h"
#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/files.h"
#include "provision/consent.h"
#include "provision/npm_install.h"
#include "provision/semver.h"
#include "settings/log.h"
#include "shell/build_info.h"
#include "util/json_fields.h"
#include "util/json_record.h"

namespace veldrin::installers {
namespace {

using namespace std::chrono_literals;

// One table drives both decoding and encoding, so a renamed key changes both directions at once,
// and the value under the old key in existing files is no longer read.
constexpr util::JSONField<UpdateCheckState> kStateFields[] = {
    {"lastCheckAt", &UpdateCheckState::last_check_at},
    {"lastSuccessAt", &UpdateCheckState::last_success_at},
    {"latestKnown", &UpdateCheckState::latest_known},
    {"consecutiveFailures", &UpdateCheckState::consecutive_failures},
};

// Intervals are plain millisecond counts, 1800000 here, so that they compare directly with the
// stored Unix times.
constexpr int64_t kFreshInterval = std::chrono::milliseconds(30min).count();
constexpr std::array<int64_t, 3> kBackoffSchedule = {
    std::chrono::milliseconds(10min).count(),
    std::chrono::milliseconds(1h).count(),
    std::chrono::milliseconds(6h).count(),
};

constexpr auto kLookupTimeout = 8s;
// Bounds the context given to whichever lookup is supplied, while kLookupTimeout reaches only the
// request of FetchLatestVersionDocument.
constexpr auto kCheckDeadline = 8s;
constexpr const char* kAcceptValue = "application/json";

bool Recent(int64_t since, int64_t now_ms, int64_t interval) {
  // Zero means never, so a state without a recorded time does not hold a check back.
  if (since <= 0) return false;
  // A time in the future is recent: the difference is negative, below any interval.
  return now_ms - since < interval;
}

}  // namespace

UpdateCheckState LoadUpdateCheckState(const std::string& path) {
  UpdateCheckState state;
  auto content = platform::ReadWholeFile(path);
  if (!content) return state;
  auto doc = util::ParseJSON(*content);
  if (!doc || !doc->is_object()) return state;
  // Decoding starts from the defaults and skips members of the wrong type, so one bad value does
  // not cost the others.
  [[maybe_unused]] auto read =
      util::DecodeRecord(*doc, kStateFields, state, util::WrongType::kSkip);
  // The client never writes a negative count; a hand-edited one counts as no failures.
  if (state.consecutive_failures < 0) state.consecutive_failures = 0;
  return state;
}

std::string EncodeUpdateCheckState(const UpdateCheckState& state) {
  return util::EncodeRecord(state, kStateFields).dump();
}

util::Status SaveUpdateCheckState(const std::string& path, const UpdateCheckState& state) {
  return platform::WriteFileAtomic(path, EncodeUpdateCheckState(state),
                                   {.file_mode = 0644, .dir_mode = 0755});
}

bool UpdateCheckSuppressed(const UpdateCheckState& state, int64_t now_ms) {
  if (state.consecutive_failures <= 0) return Recent(state.last_success_at, now_ms, kFreshInterval);
  // One failure picks index 0 (10 minutes), two pick index 1 (1 hour), and from three on the clamp
  // stays at index 2 (6 hours). The branch above leaves only counts of 1 or more, so the
  // subtraction cannot go below zero before the cast to an unsigned type.
  const size_t index = std::min<size_t>(static_cast<size_t>(state.consecutive_failures - 1),
                                        kBackoffSchedule.size() - 1);
  return Recent(state.last_check_at, now_ms, kBackoffSchedule[index]);
}

bool IsNewerVersion(std::string_view installed, std::string_view latest) {
  if (installed.empty() || latest.empty() || installed == latest) return false;
  // Text that does not parse answers false instead of being put in some order, so it never leads
  // to a notice.
  if (!provision::ParseSemVer(installed) || !provision::ParseSemVer(latest)) return false;
  const provision::SemVerOrder order = provision::CompareSemVer(installed, latest);
  return order.ok && order.result < 0;
}

int64_t UnixMillis(const platform::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.WallNow().time_since_epoch())
      .count();
}

util::Result<std::string> FetchLatestVersionDocument(const util::Context& ctx,
                                                     const std::string& url,
                                                     const platform::Clock& clock) {
  VELDRIN_TRY_ASSIGN(const std::string body,
                     net::FetchDocument(ctx, {.url = url,
                                              .accept = kAcceptValue,
                                              .max_bytes = kMaxLatestDocumentBytes,
                                              .timeout = kLookupTimeout,
                                              .clock = &clock,
                                              .user_agent = shell::UserAgent(),
                                              .what = "version document"}));
  auto doc = util::ParseJSON(body);
  if (!doc) return util::Wrap(doc.error(), "decode the version document");
  if (!doc->is_object()) {
    return util::FailKind(util::ErrorKind::kParse,
                          "decode the version document: not a JSON object");
  }
  // An absent member leaves this empty, which skips the checks below and is returned as a success,
  // so callers must expect an empty text.
  std::string version;
  if (auto read = util::ReadField(*doc, "version", version); !read) {
    return util::Wrap(read.error(), "decode the version document");
  }
  // The version reaches npm's command line: only a plain version is taken.
  if (!version.empty()) {
    // For npm this word is a tag that it resolves itself, so it would not name one concrete
    // version to compare or record.
    if (version == "latest") {
      return util::FailKind(util::ErrorKind::kInvalidArgument,
                            "the version document names \"latest\" instead of a version");
    }
    VELDRIN_TRY(provision::CheckNpmVersion(version));
  }
  return version;
}

void RunUpdateCheck(const UpdateCheck& check, const std::string& installed) {
  const platform::Clock& clock = *check.clock;
  const util::Context ctx = util::Context().WithDeadline(clock.Now() + kCheckDeadline);
  UpdateCheckState state = LoadUpdateCheckState(check.state_path);
  auto latest = check.fetch ? check.fetch(ctx) : util::Failf("no lookup");
  // Taken after the lookup, so the next interval counts from the end of the attempt and not from
  // its start.
  const int64_t now = UnixMillis(clock);
  if (!latest) {
    // The time of the last success and the version found then stay as loaded. A third failure in a
    // row raises the count from 2 to 3, which holds the next check back for 6 hours.
    state.last_check_at = now;
    state.consecutive_failures += 1;
    [[maybe_unused]] auto saved = SaveUpdateCheckState(check.state_path, state);
    settings::Debugf("update check of {}: {}", check.display_name, latest.error());
    return;
  }
  // Saved before the notice is considered, so a run that prints nothing still starts the 30 minute
  // interval.
  [[maybe_unused]] auto saved = SaveUpdateCheckState(check.state_path, {.last_check_at = now,
                                                                        .last_success_at = now,
                                                                        .latest_known = *latest,
                                                                        .consecutive_failures = 0});
  const bool terminal = check.is_terminal ? check.is_terminal() : provision::StderrIsTerminal();
  if (!IsNewerVersion(installed, *latest) || !terminal) return;
  if (platform::GetEnv(check.quiet_var) == "1" || !settings::NoticesEnabled()) return;
  *check.err << fmt::format("A newer {} is available: {} -> {}.\n", check.display_name, installed,
                            *latest);
  check.err->flush();
}

void MaybeStartUpdateCheck(UpdateCheck check, const std::string& disable_var,
                           const std::function<std::string()>& installed_version) {
  if (platform::GetEnv(disable_var) == "1") return;
  // Decided on the caller's thread and before installed_version is called, so a suppressed check
  // does not pay for finding the installed version.
  if (UpdateCheckSuppressed(LoadUpdateCheckState(check.state_path), UnixMillis(*check.clock))) {
    return;
  }
  std::string installed = installed_version ? installed_version() : "";
  // The thread owns both values because it can outlive this call. The clock and err members are
  // still plain pointers, so what they point to must live as long as the thread. If the process
  // exits first, the check is cut short wherever it stands.
  std::thread([check = std::move(check), installed = std::move(installed)] {
    try {
      RunUpdateCheck(check, installed);
    } catch (...) {
      // A fault of the background check must not end the program.
    }
  }).detach();
}

}  // namespace veldrin::installers
