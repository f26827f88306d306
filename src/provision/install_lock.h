#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::provision {

/// The content of a lock file: compact JSON {"pid":…,"host":…,"ts":…} without a line end.
struct LockRecord {
  int64_t pid = 0;
  std::string host;  // empty when the host name could not be read
  int64_t ts = 0;    // creation time, Unix milliseconds
};

/// A held install lock, or none (false). Released on destruction.
class InstallLock {
 public:
  InstallLock() = default;
  ~InstallLock() { Release(); }
  InstallLock(InstallLock&& other) noexcept;
  InstallLock& operator=(InstallLock&& other) noexcept;
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

  explicit operator bool() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

  /// Removes the lock file, but only while it still is the file this holder created: a lock that
  /// was taken over meanwhile belongs to its new owner and stays. Repeated calls do nothing.
  void Release();
  /// Renews the lock file's modification time (while it is still this holder's file), so that a
  /// long hold is not judged stale by age.
  void Refresh(const platform::Clock& clock = platform::SystemClock()) const;

 private:
  friend util::Result<InstallLock> TryLock(const std::string& path, const platform::Clock& clock);
  bool StillOurs() const;

  std::string path_;
  std::string content_;  // what was written; empty when the write failed
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};

/// One attempt: a lock; no lock and no error when somebody else holds it; or an error. A stale
/// lock is removed first.
util::Result<InstallLock> TryLock(const std::string& path,
                                  const platform::Clock& clock = platform::SystemClock());

/// Tries until the lock is taken or `timeout` has passed, sleeping `poll` between attempts (at
/// least one attempt, one more after the last sleep that began before the deadline). After the
/// first failed attempt, `on_wait` (when given) receives the owner's pid, 0 when unknown. No lock
/// and no error means the time-out passed; an error of an attempt, or the context ending, ends
/// the wait at once.
util::Result<InstallLock> AcquireLock(const util::Context& ctx, const std::string& path,
                                      util::Duration timeout, util::Duration poll,
                                      const std::function<void(int)>& on_wait,
                                      const platform::Clock& clock = platform::SystemClock());

/// The lock file decoded; a read or decoding failure is returned as it came.
util::Result<LockRecord> ReadLockRecord(const std::string& path);
/// The lock file's text: compact JSON in field order; bytes of the host name that are not UTF-8
/// are written as U+FFFD, so any name the system reports can be recorded.
std::string EncodeLockRecord(const LockRecord& record);

/// Stale: modified more than 600 s ago; or a readable record from this host (or none named) whose
/// pid is not running. A missing, unreadable or foreign-host lock younger than that is not stale.
bool LockIsStale(const std::string& path, const platform::Clock& clock = platform::SystemClock());

/// True while a process with the id runs on this machine; false for ids of 0 and below.
bool ProcessAlive(int64_t pid);

/// How long and how often WithInstallLock waits, and how often a holder renews its lock file.
struct LockWaitOptions {
  util::Duration timeout = std::chrono::seconds(180);
  util::Duration poll = std::chrono::milliseconds(200);
  util::Duration refresh = std::chrono::seconds(60);
  const platform::Clock* clock = &platform::SystemClock();
};

/// Runs `step` while holding the install lock at `lock_path`, waiting for another holder as the
/// options say (telling the user once), and returns the step's error. The lock is released when
/// the step ends, also by an exception; while the step runs the lock file's time is renewed.
util::Status WithInstallLock(const util::Context& ctx, const std::string& lock_path,
                             const std::string& name, const std::string& action,
                             const std::function<util::Status()>& step,
                             const LockWaitOptions& options = {});

/// Exactly "1": no line while waiting for another process's install lock.
inline constexpr const char* kQuietLockWaitVar = "VELDRIN_QUIET_LOCK_WAIT";

/// Removes every entry of the folder except the one named `keep` (the lock file inside it). A
/// missing folder is no error; the first failed removal is returned after trying the others.
util::Status ClearFolderKeeping(const std::string& dir, const std::string& keep);

/// Removes the vendor folder `dir` whose install lock `lock_path` lies inside it: everything but
/// the lock file while the lock is held, then the folder itself once the lock is released and only
/// when it is still empty. So an install by another process is never destroyed midway, and one
/// that took the lock meanwhile keeps its folder. A folder that is not there is no error.
util::Status RemoveVendorFolderLocked(const util::Context& ctx, const std::string& dir,
                                      const std::string& lock_path, const std::string& name,
                                      const LockWaitOptions& options = {});

/// The one line that tells a waiting user who holds the lock; written to standard error only on
/// a terminal and unless VELDRIN_QUIET or VELDRIN_QUIET_LOCK_WAIT is "1".
void LockWaitNotice(int owner_pid, const std::string& action, const std::string& name);

}  // namespace veldrin::provision
