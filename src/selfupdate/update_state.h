#pragma once

#include <cstdint>
#include <string>

#include "shell/build_info.h"
#include "shell/services.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::selfupdate {

/// Replaces the folder of the self-update state (the folder itself).
inline constexpr const char* kUpdateStateDirVar = "VELDRIN_UPDATE_STATE_DIR";
/// Replaces the user's cache folder as the base of the state folder.
inline constexpr const char* kCacheDirVar = "VELDRIN_CACHE_DIR";
inline constexpr const char* kUpdateStateFile = "update-state.json";
inline constexpr const char* kUpgradeLockFile = "upgrade.lock";

inline constexpr const char* kPhaseChecked = "checked";
inline constexpr const char* kPhaseFailed = "failed";
/// A phase other writers of the state file may leave after installing; it throttles like
/// "checked".
inline constexpr const char* kPhaseInstalled = "installed";

/// When the client last looked for a newer version of itself, and with what result. Empty texts
/// and a zero pid are left out of the file.
struct UpdateState {
  int64_t schema_version = 0;
  std::string package_name;
  std::string current_version;
  std::string target_version;
  std::string phase;
  std::string started_at;
  std::string updated_at;
  int64_t pid = 0;
  std::string last_check_at;
  std::string last_error;
  std::string registry;
};

/// A state as far as it could be read, and why it could not be read whole.
struct LoadedUpdateState {
  UpdateState state;
  util::Status status;
};

/// The state folder: VELDRIN_UPDATE_STATE_DIR, else VELDRIN_CACHE_DIR, the user's cache folder or
/// the temporary folder joined with "veldrin" and the edition. Read anew on every call.
std::string DefaultUpdateStateDir(const shell::BuildInfo& build);
/// The state folder as the services give it (DefaultUpdateStateDir unless replaced).
std::string UpdateStateDir(const shell::Services& services);
std::string UpdateStatePath(const shell::Services& services);
std::string UpgradeLockPath(const shell::Services& services);

/// The state file decoded. A file that cannot be read gives the empty record (schema 0, which no
/// throttle accepts); a value of the wrong type gives the fields read so far and the error.
LoadedUpdateState LoadUpdateState(const shell::Services& services);

/// Writes the state as two-space indented JSON and a line end: the folder is made with mode 0700,
/// the file (mode 0600) replaces the old one in one rename, so a reader sees the old or the new
/// record and a failure leaves the old one in place.
util::Status SaveUpdateState(const shell::Services& services, const UpdateState& state);

/// True when the lock file's status can be read.
bool UpgradeLockExists(const shell::Services& services);
/// True when the lock file is older than 20 minutes, or names a positive pid of no running
/// process. An unreadable record or a pid of 0 or less counts as held until the age rule applies.
bool UpgradeLockIsStale(const shell::Services& services);
/// Waits, polling every 500 ms, until the lock is gone or stale (a stale lock is removed), or the
/// context ends (its error is returned as it is). Nothing is printed while it waits.
util::Status WaitForUpgradeLock(const util::Context& ctx, const shell::Services& services);

}  // namespace veldrin::selfupdate
