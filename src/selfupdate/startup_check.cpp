/*
 * Decides before a command runs whether a lookup for a newer client is due, runs it under a
 * deadline and stores the outcome. StartupUpdateCheck drives the other functions: lock wait, skip
 * rules, registry, then the age of the stored state. Success and failure both store a state made
 * by FreshState, and its phase and time decide when a later start looks again.
 */
#include "selfupdate/startup_check.h"

#include <fmt/format.h>

#include <array>

#include "cli/command.h"
#include "platform/env.h"
#include "selfupdate/registry.h"
#include "settings/log.h"
#include "util/strings.h"
#include "util/time_text.h"

namespace veldrin::selfupdate {
namespace {

using namespace std::chrono_literals;

constexpr auto kCheckedInterval = 1h;
constexpr auto kFailedInterval = 10min;

bool SwitchOn(const char* name) { return platform::GetEnv(name) == "1"; }

// The state every look writes; the two times are read from the clock one after the other.
UpdateState FreshState(const shell::Services& services, std::string_view registry) {
  UpdateState state;
  state.schema_version = 1;
  state.package_name = services.build.npm_package_name;
  state.current_version = services.client_version;
  state.updated_at = util::FormatRFC3339(services.clock->WallNow());
  state.last_check_at = util::FormatRFC3339(services.clock->WallNow());
  state.registry = std::string(registry);
  return state;
}

}  // namespace

util::Status StartupUpdateCheck(const util::Context& ctx, const shell::Services& services,
                                const std::vector<std::string>& words, std::ostream& err) {
  if (!SelfUpgradeSupported(services.build)) return {};
  // Comes before the skip rules, so even "version" or a start with a skip switch on waits for the
  // lock.
  if (auto waited = WaitForUpgradeLock(ctx, services); !waited) return waited;
  if (ShouldSkipUpdateCheck(words)) return {};
  const std::string version = services.client_version;
  // SelfUpdateStatus answers "upgrade" for "dev" whatever the registry says, so without this exit
  // a development build would be told to update after each successful lookup.
  if (version == "dev") return {};
  VELDRIN_TRY_ASSIGN(const std::string registry, ResolveUpgradeRegistry(services.build));

  // A state that cannot be read whole is judged by what was read.
  const LoadedUpdateState loaded = LoadUpdateState(services);
  if (UpdateCheckIsRecent(services, loaded.state, registry)) return {};

  // The deadline is counted from Now(), while the stored stamps use WallNow(), because a later
  // process has to compare them.
  const util::Context limited =
      ctx.WithDeadline(services.clock->Now() + services.update.lookup_timeout);
  auto latest = FetchLatestWithSpinner(limited, services);
  if (!latest) {
    RecordCheckFailure(services, registry, latest.error(), err);
    return {};
  }
  if (SelfUpdateStatus(version, *latest) == "upgrade") {
    PrintUpdateAvailable(services.build, version, *latest, err);
  }

  // Made after the lookup, so the interval runs from the end of the look, not from its start.
  UpdateState state = FreshState(services, registry);
  state.target_version = *latest;
  state.phase = kPhaseChecked;
  [[maybe_unused]] auto saved = SaveUpdateState(services, state);
  return {};
}

const char* UpdateCheckSwitchedOffBy() {
  // With several switches set, the order of this list decides which name is returned.
  for (const char* name : {kNoUpdateCheckVar, kSkipUpdateCheckVar, kDisableUpdateCheckVar}) {
    if (SwitchOn(name)) return name;
  }
  return nullptr;
}

bool ShouldSkipUpdateCheck(const std::vector<std::string>& words) {
  if (UpdateCheckSwitchedOffBy() != nullptr) return true;
  if (words.empty()) return false;
  // Help flags count at any position, the names below only as the first word: "page get --help"
  // skips the check, "page get version" does not.
  for (const std::string& word : words) {
    if (word == "-h" || word == "--help") return true;
  }
  // Help and shell completion answer at once: completion runs on every tab press.
  static const std::array<std::string_view, 7> kSkipWords = {
      "doctor", "upgrade", "version", "-v", "help", "completion", cli::kCompleteCommand};
  for (std::string_view skip : kSkipWords) {
    if (words.front() == skip) return true;
  }
  return false;
}

bool UpdateCheckIsRecent(const shell::Services& services, const UpdateState& state,
                         std::string_view registry) {
  if (SwitchOn(kForceUpdateCheckVar)) return false;
  if (state.schema_version != 1) return false;
  if (state.package_name != services.build.npm_package_name) return false;
  // After an upgrade the stored version differs, so the new client looks again however fresh the
  // stamp is.
  if (state.current_version != services.client_version) return false;
  // Only the stored side is trimmed, as ResolveUpgradeRegistry already returns its URL without a
  // trailing slash.
  if (util::TrimRightChars(state.registry, "/") != registry) return false;
  const auto last = util::ParseRFC3339(state.last_check_at);
  if (!last) return false;
  // The phase picks the interval: 12 minutes after a failed look a new one is due (10 minutes),
  // but 12 minutes after a successful one it is not (1 hour).
  util::Duration interval;
  if (state.phase == kPhaseChecked || state.phase == kPhaseInstalled) {
    interval = kCheckedInterval;
  } else if (state.phase == kPhaseFailed) {
    interval = kFailedInterval;
  } else {
    return false;
  }
  // A last look in the future counts as recent: the elapsed time is then negative.
  return services.clock->WallNow() - *last < interval;
}

void RecordCheckFailure(const shell::Services& services, std::string_view registry,
                        const util::Error& err, std::ostream& out) {
  const std::string flat = FlattenLines(err.Text());
  UpdateState state = FreshState(services, registry);
  state.phase = kPhaseFailed;
  // The cut applies to the stored text alone; PrintCheckFailure receives the whole error.
  state.last_error = std::string(util::CutUtf8(flat, kMaxStoredErrorBytes));
  [[maybe_unused]] auto saved = SaveUpdateState(services, state);
  PrintCheckFailure(services.client_version, err, out);
}

void PrintCheckFailure(std::string_view client_version, const util::Error& err, std::ostream& out) {
  if (SwitchOn(kQuietUpdateCheckVar) || !settings::NoticesEnabled()) return;
  out << fmt::format("veldrin {}: the check for a newer version failed: {}\n", client_version,
                     FlattenLines(err.Text()));
  out.flush();
}

std::string FlattenLines(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Replaces byte for byte, so the length stays the same and "\r\n" becomes two blanks.
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace veldrin::selfupdate
