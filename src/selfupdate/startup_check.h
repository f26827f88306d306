#pragma once

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "selfupdate/update_state.h"
#include "shell/services.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::selfupdate {

/// Exactly "1": no start-up update check (three names for the same switch, so each wrapper can
/// use the one it knows).
inline constexpr const char* kNoUpdateCheckVar = "VELDRIN_NO_UPDATE_CHECK";
inline constexpr const char* kSkipUpdateCheckVar = "VELDRIN_SKIP_UPDATE_CHECK";
inline constexpr const char* kDisableUpdateCheckVar = "VELDRIN_DISABLE_UPDATE_CHECK";
/// Exactly "1": look at every start, whatever the state says (the result is still recorded).
inline constexpr const char* kForceUpdateCheckVar = "VELDRIN_FORCE_UPDATE_CHECK";
/// Exactly "1": a failed check prints no line.
inline constexpr const char* kQuietUpdateCheckVar = "VELDRIN_QUIET_UPDATE_CHECK";

/// The longest error text kept in the state.
inline constexpr size_t kMaxStoredErrorBytes = 500;

/// Looks for a newer published client before the command runs, at most once an hour after a
/// successful look and once in ten minutes after a failed one, tells the user when an upgrade is
/// available and records the result. Only a refused registry and a failed wait for the upgrade
/// lock are errors; a failed lookup is recorded and reported in one line on `err`.
util::Status StartupUpdateCheck(const util::Context& ctx, const shell::Services& services,
                                const std::vector<std::string>& words,
                                std::ostream& err = std::cerr);

/// The first of the three skip-switch names set to exactly "1", or null when none is.
const char* UpdateCheckSwitchedOffBy();

/// True when a skip switch is on, or the words ask for help or start with a command that needs
/// no check (doctor, upgrade, version, -v, help, completion and the completion callback).
bool ShouldSkipUpdateCheck(const std::vector<std::string>& words);

/// True when the state is of this client, package and registry, and its last look is younger than
/// its phase's interval (or lies in the future), and the force switch is off.
bool UpdateCheckIsRecent(const shell::Services& services, const UpdateState& state,
                         std::string_view registry);

/// Records a failed lookup (its error flattened and cut to 500 bytes) and reports it.
void RecordCheckFailure(const shell::Services& services, std::string_view registry,
                        const util::Error& err, std::ostream& out = std::cerr);

/// One line on `out` with the client version and the flattened error, unless the quiet switch
/// is on.
void PrintCheckFailure(std::string_view client_version, const util::Error& err,
                       std::ostream& out = std::cerr);

/// Every "\r" and then every "\n" replaced by a blank.
std::string FlattenLines(std::string_view text);

}  // namespace veldrin::selfupdate
