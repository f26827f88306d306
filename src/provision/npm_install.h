#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "provision/spinner.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::provision {

/// What one npm install puts where.
struct NpmInstallSpec {
  std::string Label;          // display name, for the spinner, the debug line and errors
  std::string TargetDir;      // the component's vendor folder, npm's install location
  std::string StagingPrefix;  // name prefix of the component's staging folders beside TargetDir
  std::string Package;        // npm package name
  std::string Version;        // "1.17.7", "@latest", or empty; one leading "@" is ignored
  std::string Registry;       // registry address given to npm
  std::string ExecutableRecord;  // removed after a successful install; may be empty
};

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
util::Status WithInstallLock(const std::string& lock_path, const std::string& name,
                             const std::string& action, const std::function<util::Status()>& step,
                             const LockWaitOptions& options = {});

/// The one line that tells a waiting user who holds the lock; written to standard error only on
/// a terminal and unless VELDRIN_QUIET is "1".
void LockWaitNotice(int owner_pid, const std::string& action, const std::string& name);

/// Installs the package into a fresh staging folder beside TargetDir under a spinner, and swaps
/// it into place only when npm succeeded. Cancelling the context stops npm and its children and
/// removes the staging folder.
util::Status NpmInstall(const util::Context& ctx, const NpmInstallSpec& spec);

/// The package spec npm is given: Package, or Package "@" Version without a leading "@".
std::string PackageSpec(const std::string& package, const std::string& version);

using RenameFn = std::function<util::Status(const std::string& from, const std::string& to)>;
/// rename(2) as a RenameFn.
util::Status RenamePath(const std::string& from, const std::string& to);

/// Puts `staging` in the place of `target`: an existing target is moved aside to
/// "<target>.old-<ns>", the staging folder renamed to the target, and the moved-aside folder
/// removed. When the second rename fails, the previous target is put back. The staging folder is
/// removed on every failure.
util::Status SwapIntoPlace(const std::string& staging, const std::string& target,
                           const RenameFn& rename = RenamePath,
                           const platform::Clock& clock = platform::SystemClock());

/// Removes staging folders (prefix) and moved-aside folders ("<base>.old-") in `parent` that are
/// older than 20 minutes, keeping staging folders that are still in use.
void CleanInstallLeftovers(const std::string& parent, const std::string& staging_prefix,
                           const std::string& base,
                           const platform::Clock& clock = platform::SystemClock());

/// The name of the pid marker inside a staging folder.
inline constexpr const char* kPidMarkerName = ".veldrin-install-pid";

/// Writes this process's id, decimal without a line end, to the staging folder's marker (0600).
util::Status WritePidMarker(const std::string& staging);
/// In use: the marker names this process, or it names another and was modified within 6 hours.
bool StagingInUse(const std::string& staging,
                  const platform::Clock& clock = platform::SystemClock());
/// The marker exists and was modified less than 6 hours ago.
bool MarkerRecent(const std::string& staging,
                  const platform::Clock& clock = platform::SystemClock());

/// The environment for npm: every entry except the npm settings that would move or redirect the
/// install (matched without regard to case). Order is kept.
std::vector<std::string> NpmChildEnv(const std::vector<std::string>& environment);

/// The last `limit` bytes written.
class TailBuffer {
 public:
  explicit TailBuffer(size_t limit = 400) : limit_(limit) {}
  void Write(std::string_view bytes);
  const std::string& Data() const { return data_; }
  /// The content without a partial character at its start, trimmed of white space.
  std::string String() const;

 private:
  size_t limit_;
  std::string data_;
};

/// Turns output into spinner subtitles, one per non-empty line ("\n" or "\r" ends a line). Safe
/// to write from several threads.
class SpinnerLineWriter {
 public:
  /// Lines become the spinner's subtitle.
  explicit SpinnerLineWriter(const ProgressSpinner& spinner);
  /// Lines go to `on_line`.
  explicit SpinnerLineWriter(std::function<void(const std::string&)> on_line)
      : on_line_(std::move(on_line)) {}
  void Write(std::string_view bytes);
  std::string Pending() const;

 private:
  std::function<void(const std::string&)> on_line_;
  mutable std::mutex mu_;
  std::string pending_;
};

}  // namespace veldrin::provision
