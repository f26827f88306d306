/*
 * Coordinates processes through an exclusively created JSON file: creating it takes the lock,
 * removing it frees the lock. WithInstallLock drives the path: AcquireLock polls TryLock, which
 * clears a stale file and creates a new one, and the resulting InstallLock remembers path, device,
 * inode and content to tell its own file from a successor's. While the step runs, a background
 * thread renews the file's modification time, which LockIsStale measures in competing processes.
 * RemoveVendorFolderLocked deletes the folder itself after the release, because the lock file lies
 * inside it.
 */
#include "provision/install_lock.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/system.h"
#include "provision/consent.h"
#include "settings/log.h"
#include "util/json_fields.h"
#include "util/json_record.h"

namespace veldrin::provision {
namespace {

// Must stay well above LockWaitOptions::refresh. With the default of 60 s a holder can miss
// several renewals in a row before another process takes its file for abandoned.
constexpr auto kStaleAge = std::chrono::seconds(600);

constexpr util::JSONField<LockRecord> kLockRecordFields[] = {
    {"pid", &LockRecord::pid},
    {"host", &LockRecord::host},
    {"ts", &LockRecord::ts},
};

}  // namespace

InstallLock::InstallLock(InstallLock&& other) noexcept
    : path_(std::move(other.path_)),
      content_(std::move(other.content_)),
      device_(other.device_),
      inode_(other.inode_) {
  // An empty path_ marks an object that holds nothing. A moved-from string is not guaranteed to be
  // empty, and a path left behind would let the other object's destructor delete the file now
  // owned here.
  other.path_.clear();
}

InstallLock& InstallLock::operator=(InstallLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far has to go first: once path_ is overwritten, nothing would remove its
    // file.
    Release();
    path_ = std::move(other.path_);
    content_ = std::move(other.content_);
    device_ = other.device_;
    inode_ = other.inode_;
    other.path_.clear();
  }
  return *this;
}

bool InstallLock::StillOurs() const {
  auto info = platform::StatPath(path_);
  if (!info || info->device != device_ || info->inode != inode_) return false;
  // An inode number can be reused by a new file right after a removal; the record tells apart.
  if (content_.empty()) return true;
  auto content = platform::ReadWholeFile(path_);
  return content && *content == content_;
}

void InstallLock::Release() {
  if (path_.empty()) return;
  if (StillOurs()) {
    [[maybe_unused]] auto removed = platform::RemoveFile(path_);
  }
  // Cleared even when the removal failed or was skipped, so a later call, including the
  // destructor's, returns at once.
  path_.clear();
}

void InstallLock::Refresh(const platform::Clock& clock) const {
  if (path_.empty() || !StillOurs()) return;
  [[maybe_unused]] auto set = platform::SetModTime(path_, clock.WallNow());
}

bool ProcessAlive(int64_t pid) {
  // The range check has to come before the cast: 4294967297 would narrow to 1 and the answer would
  // be about an unrelated process.
  if (pid <= 0 || pid > std::numeric_limits<int>::max()) return false;
  return platform::ProcessAlive(static_cast<int>(pid));
}

std::string EncodeLockRecord(const LockRecord& record) {
  // With the library's default error handler, a host name that is not valid UTF-8 would throw
  // here.
  return util::EncodeRecord(record, kLockRecordFields)
      .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

util::Result<LockRecord> ReadLockRecord(const std::string& path) {
  VELDRIN_TRY_ASSIGN(const std::string content, platform::ReadWholeFile(path));
  VELDRIN_TRY_ASSIGN(const nlohmann::json j, util::ParseJSON(content));
  if (!j.is_object())
    return util::FailKind(util::ErrorKind::kParse, "the lock record is not a JSON object");
  LockRecord record;
  VELDRIN_TRY(util::DecodeRecord(j, kLockRecordFields, record));
  return record;
}

// Age is judged before the record, so a file with broken content or a foreign host name still
// expires. For example, a 30 s old file naming pid 4321 on this host is stale once 4321 is not
// running, while the same file from another host has to pass 600 s, because its pid means nothing
// here.
bool LockIsStale(const std::string& path, const platform::Clock& clock) {
  auto info = platform::StatPath(path);
  if (!info) return false;
  if (clock.WallNow() - info->mtime > kStaleAge) return true;
  auto record = ReadLockRecord(path);
  // TryLock creates the file before it writes the record, so an unreadable record may belong to a
  // lock taken a moment ago.
  if (!record) return false;
  if (!record->host.empty() && record->host != platform::HostName()) return false;
  return !ProcessAlive(record->pid);
}

util::Result<InstallLock> TryLock(const std::string& path, const platform::Clock& clock) {
  if (LockIsStale(path, clock)) {
    // The result can be ignored: if the file is still there, the exclusive creation below fails
    // with kAlreadyExists and the attempt counts as lost.
    [[maybe_unused]] auto removed = platform::RemoveFile(path);
  }
  const std::string parent = std::filesystem::path(path).parent_path().string();
  // The system's errors name the path already; the caller says what it was locking for.
  if (auto made = platform::MakeDirs(parent, 0755); !made) return util::Fail(made.error());
  // This creation decides who wins. A process that finds the file already there gets an empty
  // lock, not an error, which tells AcquireLock to keep waiting.
  auto fd = platform::CreateExclusive(path, 0644);
  if (!fd) {
    if (fd.error().Is(util::ErrorKind::kAlreadyExists)) return InstallLock();
    return util::Fail(fd.error());
  }
  InstallLock lock;
  lock.path_ = path;
  if (auto info = platform::StatPath(path)) {
    lock.device_ = info->device;
    lock.inode_ = info->inode;
  }
  LockRecord record;
  record.pid = platform::CurrentPid();
  record.host = platform::HostName();
  record.ts =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.WallNow().time_since_epoch())
          .count();
  const std::string content = EncodeLockRecord(record);
  // Once the file exists the lock is held; a failed write only leaves the record unreadable.
  if (platform::WriteAll(fd->Get(), content) && fd->Close()) lock.content_ = content;
  return lock;
}

util::Result<InstallLock> AcquireLock(const util::Context& ctx, const std::string& path,
                                      util::Duration timeout, util::Duration poll,
                                      const std::function<void(int)>& on_wait,
                                      const platform::Clock& clock) {
  const auto deadline = clock.Now() + timeout;
  bool told = false;
  while (true) {
    auto lock = TryLock(path, clock);
    // An error and a taken lock both leave the loop here; an empty lock goes on to the wait.
    if (!lock || *lock) return lock;
    if (!told && on_wait) {
      told = true;
      auto record = ReadLockRecord(path);
      // The owner may have released the file, or not yet written its record, since the failed
      // attempt. The pid is then 0, as it is for a value that does not fit the callback's int.
      int64_t pid = record ? record->pid : 0;
      if (pid < 0 || pid > std::numeric_limits<int>::max()) pid = 0;
      on_wait(static_cast<int>(pid));
    }
    told = true;
    // Testing after the attempt gives a zero timeout one try. With a timeout of 500 ms and a poll
    // of 200 ms, attempts fall at about 0, 200, 400 and 600 ms.
    if (clock.Now() >= deadline) return InstallLock();
    VELDRIN_TRY(clock.Sleep(poll, ctx));
  }
}

namespace {

// Renews the lock file's time while the step runs, so that other processes do not take a long
// install for a dead one.
class LockRefresher {
 public:
  // The thread keeps references to the lock and the options, so both must outlive this object.
  LockRefresher(const InstallLock& lock, const LockWaitOptions& options)
      : thread_([&lock, &options](const std::stop_token& stop) {
          std::mutex mu;
          std::condition_variable_any cv;
          std::unique_lock guard(mu);
          // The predicate is constantly false, so the wait ends after a full refresh interval or
          // on a stop request. The stop token wakes it at once instead of after up to a whole
          // interval, and the second test then prevents one more renewal.
          while (!cv.wait_for(guard, stop, options.refresh, [] { return false; }) &&
                 !stop.stop_requested()) {
            lock.Refresh(*options.clock);
          }
        }) {}

 private:
  // The destructor of std::jthread requests the stop and joins, so no renewal runs once this
  // object is gone.
  std::jthread thread_;
};

}  // namespace

util::Status ClearFolderKeeping(const std::string& dir, const std::string& keep) {
  auto names = platform::ListDir(dir);
  if (!names) {
    if (names.error().Is(util::ErrorKind::kNotFound)) return {};
    return util::Fail(names.error());
  }
  util::Status first;
  for (const std::string& name : *names) {
    if (name == keep) continue;
    auto removed = platform::RemoveTree((std::filesystem::path(dir) / name).string());
    if (!removed && first) first = std::move(removed);
  }
  return first;
}

util::Status RemoveVendorFolderLocked(const util::Context& ctx, const std::string& dir,
                                      const std::string& lock_path, const std::string& name,
                                      const LockWaitOptions& options) {
  // The clearing step must spare the lock file, or it would delete the very file that keeps other
  // processes out.
  const std::string lock_name = std::filesystem::path(lock_path).filename().string();
  VELDRIN_TRY(WithInstallLock(
      ctx, lock_path, name, "reset", [&] { return ClearFolderKeeping(dir, lock_name); }, options));
  // WithInstallLock has released and removed the lock file by now; before that the folder could
  // not be empty. A folder that was missing at the start is created by TryLock for its lock file
  // and goes away again here.
  auto removed = platform::RemoveEmptyDir(dir);
  // Another process took the lock as soon as it was free: its folder is left to it.
  if (!removed && removed.error().Is(util::ErrorKind::kAlreadyExists)) return {};
  return removed;
}

void LockWaitNotice(int owner_pid, const std::string& action, const std::string& name) {
  if (!StderrIsTerminal() || platform::GetEnv(kQuietLockWaitVar) == "1") return;
  const std::string owner = owner_pid <= 0 ? std::string("another veldrin process")
                                           : fmt::format("veldrin process {}", owner_pid);
  settings::Noticef("Waiting for {} to finish; it holds the lock to {} {}.", owner, action, name);
}

util::Status WithInstallLock(const util::Context& ctx, const std::string& lock_path,
                             const std::string& name, const std::string& action,
                             const std::function<util::Status()>& step,
                             const LockWaitOptions& options) {
  // The lock's destructor releases it however the step ends.
  VELDRIN_TRY_ASSIGN(const InstallLock held,
                     AcquireLock(
                         ctx, lock_path, options.timeout, options.poll,
                         [&](int pid) { LockWaitNotice(pid, action, name); }, *options.clock));
  // AcquireLock reports a time-out as an empty lock without an error; callers of this function
  // need a failure, since the step did not run.
  if (!held) {
    return util::FailKind(util::ErrorKind::kTimeout,
                          "{} {}: timed out waiting for the install lock {}", action, name,
                          lock_path);
  }
  // Declared after the lock and therefore destroyed before it: the renewing thread is joined
  // before the lock file is released.
  LockRefresher refresher(held, options);
  return step();
}

}  // namespace veldrin::provision
