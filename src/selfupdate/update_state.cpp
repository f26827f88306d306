#include "selfupdate/update_state.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "provision/install_lock.h"
#include "provision/layout.h"
#include "util/json_fields.h"
#include "util/json_record.h"
#include "util/json_writer.h"

namespace veldrin::selfupdate {
namespace {

using namespace std::chrono_literals;

constexpr auto kLockPoll = 500ms;
constexpr auto kLockStaleAge = 20min;

constexpr util::JSONField<UpdateState> kUpdateStateFields[] = {
    {"schemaVersion", &UpdateState::schema_version},
    {"packageName", &UpdateState::package_name},
    {"currentVersion", &UpdateState::current_version},
    {"targetVersion", &UpdateState::target_version},
    {"phase", &UpdateState::phase},
    {"startedAt", &UpdateState::started_at, util::WhenEmpty::kOmit},
    {"updatedAt", &UpdateState::updated_at},
    {"pid", &UpdateState::pid, util::WhenEmpty::kOmit},
    {"lastCheckAt", &UpdateState::last_check_at, util::WhenEmpty::kOmit},
    {"lastError", &UpdateState::last_error, util::WhenEmpty::kOmit},
    {"registry", &UpdateState::registry},
};

std::string EncodeUpdateState(const UpdateState& s) {
  // Texts from our own record and the registry always encode; a failure would be a defect.
  auto text = util::EncodeJSON(util::EncodeRecord(s, kUpdateStateFields), "  ");
  return text ? *text : std::string("{}");
}

// Reads every field it can, so a wrong type in one leaves the others usable; the first error is
// kept.
util::Status DecodeUpdateState(const nlohmann::json& j, UpdateState& s) {
  VELDRIN_TRY(util::RequireObject(j, "an update state"));
  return util::DecodeRecord(j, kUpdateStateFields, s);
}

// The pid of the lock's holder; 0 when the record cannot be read or names none.
int64_t LockHolderPid(const std::string& path) {
  auto content = platform::ReadWholeFile(path);
  if (!content) return 0;
  auto j = util::ParseJSON(*content);
  if (!j) return 0;
  int64_t pid = 0;
  if (!util::ReadField(*j, "pid", pid)) return 0;
  return pid;
}

}  // namespace

std::string DefaultUpdateStateDir(const shell::BuildInfo& build) {
  if (std::string dir = platform::GetEnv(kUpdateStateDirVar); !dir.empty()) return dir;
  const std::string edition = build.edition;
  if (std::string base = platform::GetEnv(kCacheDirVar); !base.empty()) {
    return provision::JoinPath({base, "veldrin", edition});
  }
  if (auto cache = platform::UserCacheDir(); cache && !cache->empty()) {
    return provision::JoinPath({*cache, "veldrin", edition});
  }
  return provision::JoinPath({platform::TempDir(), "veldrin", edition});
}

std::string UpdateStateDir(const shell::Services& services) {
  const std::string& replaced = services.update.state_dir;
  return !replaced.empty() ? replaced : DefaultUpdateStateDir(services.build);
}

std::string UpdateStatePath(const shell::Services& services) {
  return provision::JoinPath({UpdateStateDir(services), kUpdateStateFile});
}

std::string UpgradeLockPath(const shell::Services& services) {
  return provision::JoinPath({UpdateStateDir(services), kUpgradeLockFile});
}

LoadedUpdateState LoadUpdateState(const shell::Services& services) {
  LoadedUpdateState loaded;
  const std::string path = UpdateStatePath(services);
  auto content = platform::ReadWholeFile(path);
  if (!content) {
    loaded.status = util::Fail(content.error());
    return loaded;
  }
  auto j = util::ParseJSON(*content);
  if (!j) {
    loaded.status = util::Fail(j.error());
    return loaded;
  }
  loaded.status = DecodeUpdateState(*j, loaded.state);
  return loaded;
}

util::Status SaveUpdateState(const shell::Services& services, const UpdateState& state) {
  const std::string text = EncodeUpdateState(state) + "\n";
  return platform::WriteFileAtomic(UpdateStatePath(services), text, {0600, 0700});
}

bool UpgradeLockExists(const shell::Services& services) {
  return static_cast<bool>(platform::StatPath(UpgradeLockPath(services)));
}

bool UpgradeLockIsStale(const shell::Services& services) {
  const std::string path = UpgradeLockPath(services);
  auto info = platform::StatPath(path);
  if (!info) return false;
  if (services.clock->WallNow() - info->mtime > kLockStaleAge) return true;
  const int64_t pid = LockHolderPid(path);
  if (pid <= 0) return false;
  // A pid beyond the system's range names no process, so it counts as gone.
  return !provision::ProcessAlive(pid);
}

util::Status WaitForUpgradeLock(const util::Context& ctx, const shell::Services& services) {
  while (true) {
    if (!UpgradeLockExists(services)) return {};
    if (UpgradeLockIsStale(services)) {
      [[maybe_unused]] auto removed = platform::RemoveFile(UpgradeLockPath(services));
      return {};
    }
    VELDRIN_TRY(services.clock->Sleep(kLockPoll, ctx));
  }
}

}  // namespace veldrin::selfupdate
