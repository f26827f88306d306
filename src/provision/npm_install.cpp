#include "provision/npm_install.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "provision/consent.h"
#include "provision/host_probes.h"
#include "provision/install_lock.h"
#include "provision/layout.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "util/strings.h"

namespace veldrin::provision {
namespace {

constexpr size_t kTailLimit = 400;
constexpr size_t kPendingLimit = 4096;
constexpr auto kLeftoverAge = std::chrono::minutes(20);
constexpr auto kMarkerFreshness = std::chrono::hours(6);
constexpr const char* kProjectFileName = "package.json";
constexpr std::string_view kProjectFile =
    "{\n  \"name\": \"veldrin-vendor\",\n  \"private\": true\n}\n";
// Settings that would install elsewhere than the staging folder or not at all.
constexpr std::array<std::string_view, 4> kDroppedNpmVariables = {
    "NPM_CONFIG_PREFIX", "NPM_CONFIG_GLOBAL", "NPM_CONFIG_LOCATION", "NPM_CONFIG_DRY_RUN"};

void RemoveTree(const std::string& path) {
  [[maybe_unused]] auto removed = platform::RemoveTree(path);
}

util::Result<std::string> MakeStagingDir(const std::string& parent, const std::string& prefix) {
  for (int attempt = 0;; ++attempt) {
    VELDRIN_TRY_ASSIGN(const std::string bytes, platform::RandomBytes(4));
    uint32_t n = 0;
    for (char c : bytes) n = (n << 8) | static_cast<unsigned char>(c);
    std::string dir = JoinPath({parent, prefix + std::to_string(n)});
    auto made = platform::MakeDir(dir, 0700);
    if (made) return dir;
    if (!made.error().Is(util::ErrorKind::kAlreadyExists) || attempt >= 100) {
      return util::Wrap(made.error(), "create staging folder");
    }
  }
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> env;
  for (const auto& [name, value] : platform::Environment()) env.push_back(name + "=" + value);
  return env;
}

void CopyToStderr(std::string_view bytes) {
  [[maybe_unused]] auto written = platform::WriteAll(STDERR_FILENO, bytes);
}

// Renews the lock file's time while the step runs, so that other processes do not take a long
// install for a dead one.
class LockRefresher {
 public:
  LockRefresher(const InstallLock& lock, const LockWaitOptions& options)
      : thread_([&lock, &options](const std::stop_token& stop) {
          std::mutex mu;
          std::condition_variable_any cv;
          std::unique_lock guard(mu);
          while (!cv.wait_for(guard, stop, options.refresh, [] { return false; }) &&
                 !stop.stop_requested()) {
            lock.Refresh(*options.clock);
          }
        }) {}

 private:
  std::jthread thread_;
};

}  // namespace

void LockWaitNotice(int owner_pid, const std::string& action, const std::string& name) {
  if (!StderrIsTerminal()) return;
  const std::string owner = owner_pid <= 0 ? std::string("another veldrin process")
                                           : fmt::format("veldrin process {}", owner_pid);
  settings::Noticef("Waiting for {} to finish; it holds the lock to {} {}.", owner, action, name);
}

util::Status WithInstallLock(const std::string& lock_path, const std::string& name,
                             const std::string& action, const std::function<util::Status()>& step,
                             const LockWaitOptions& options) {
  // The lock's destructor releases it however the step ends.
  VELDRIN_TRY_ASSIGN(const InstallLock held,
                     AcquireLock(
                         lock_path, options.timeout, options.poll,
                         [&](int pid) { LockWaitNotice(pid, action, name); }, *options.clock));
  if (!held) {
    return util::FailKind(util::ErrorKind::kTimeout,
                          "{} {}: timed out waiting for the install lock {}", action, name,
                          lock_path);
  }
  LockRefresher refresher(held, options);
  return step();
}

std::string PackageSpec(const std::string& package, const std::string& version) {
  std::string_view v = version;
  if (!v.empty() && v.front() == '@') v.remove_prefix(1);
  if (v.empty()) return package;
  return package + "@" + std::string(v);
}

util::Status RenamePath(const std::string& from, const std::string& to) {
  return platform::Rename(from, to);
}

util::Status SwapIntoPlace(const std::string& staging, const std::string& target,
                           const RenameFn& rename, const platform::Clock& clock) {
  std::string moved_aside;
  if (platform::StatPath(target)) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock.WallNow().time_since_epoch())
            .count();
    moved_aside = CleanPath(target) + ".old-" + std::to_string(ns);
    if (auto moved = rename(target, moved_aside); !moved) {
      RemoveTree(staging);
      return moved;
    }
  }
  if (auto placed = rename(staging, target); !placed) {
    RemoveTree(staging);
    if (!moved_aside.empty()) [[maybe_unused]]
      auto back = rename(moved_aside, target);
    return placed;
  }
  if (!moved_aside.empty()) RemoveTree(moved_aside);  // what remains goes with a later clean-up
  return {};
}

void CleanInstallLeftovers(const std::string& parent, const std::string& staging_prefix,
                           const std::string& base, const platform::Clock& clock) {
  auto names = platform::ListDir(parent);
  if (!names) return;
  const auto cutoff = clock.WallNow() - kLeftoverAge;
  const std::string old_prefix = base + ".old-";
  for (const std::string& name : *names) {
    // The live folder itself is never a leftover, whatever prefix a caller chose.
    if (name == base) continue;
    const bool staging = !staging_prefix.empty() && name.starts_with(staging_prefix);
    if (!staging && !name.starts_with(old_prefix)) continue;
    const std::string path = (std::filesystem::path(parent) / name).string();
    auto info = platform::StatPath(path);
    if (!info || info->mtime > cutoff) continue;
    if (staging && StagingInUse(path, clock)) continue;
    if (auto removed = platform::RemoveTree(path); !removed) {
      settings::Debugf("install clean-up: {}", removed.error());
    } else {
      settings::Debugf("install clean-up: removed {}", path);
    }
  }
}

util::Status WritePidMarker(const std::string& staging) {
  const std::string path = JoinPath({staging, kPidMarkerName});
  auto written = platform::WriteFileAtomic(path, std::to_string(platform::CurrentPid()),
                                           {.file_mode = 0600, .dir_mode = 0700});
  if (!written) settings::Debugf("write install marker {}: {}", path, written.error());
  return written;
}

bool MarkerRecent(const std::string& staging, const platform::Clock& clock) {
  auto info = platform::StatPath(JoinPath({staging, kPidMarkerName}));
  return info && clock.WallNow() - info->mtime < kMarkerFreshness;
}

bool StagingInUse(const std::string& staging, const platform::Clock& clock) {
  auto content = platform::ReadWholeFile(JoinPath({staging, kPidMarkerName}));
  if (!content) return false;
  const std::string_view text = util::TrimSpace(*content);
  int64_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || pid <= 0) {
    return false;
  }
  if (pid == platform::CurrentPid()) return true;
  return MarkerRecent(staging, clock);
}

std::vector<std::string> NpmChildEnv(const std::vector<std::string>& environment) {
  std::vector<std::string> out;
  out.reserve(environment.size());
  for (const std::string& entry : environment) {
    const std::string key = util::ToUpper(entry.substr(0, entry.find('=')));
    bool dropped = false;
    for (std::string_view name : kDroppedNpmVariables) dropped = dropped || key == name;
    if (!dropped) out.push_back(entry);
  }
  return out;
}

void TailBuffer::Write(std::string_view bytes) {
  data_.append(bytes);
  if (data_.size() > limit_) data_.erase(0, data_.size() - limit_);
}

std::string TailBuffer::String() const {
  return std::string(util::TrimSpace(util::SkipPartialUtf8(data_)));
}

SpinnerLineWriter::SpinnerLineWriter(const ProgressSpinner& spinner)
    : on_line_([spinner](const std::string& line) { spinner.UpdateSubtitle(line); }) {}

void SpinnerLineWriter::Write(std::string_view bytes) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mu_);
    pending_.append(bytes);
    size_t start = 0;
    while (true) {
      const size_t end = pending_.find_first_of("\r\n", start);
      if (end == std::string::npos) break;
      std::string_view line =
          util::TrimSpace(std::string_view(pending_).substr(start, end - start));
      if (!line.empty()) lines.emplace_back(line);
      start = end + 1;
    }
    pending_.erase(0, start);
    if (pending_.size() > kPendingLimit) {
      pending_ = std::string(util::SkipPartialUtf8(
          std::string_view(pending_).substr(pending_.size() - kPendingLimit)));
    }
  }
  for (const std::string& line : lines) on_line_(line);
}

std::string SpinnerLineWriter::Pending() const {
  std::lock_guard lock(mu_);
  return pending_;
}

util::Status NpmInstall(const util::Context& ctx, const NpmInstallSpec& spec) {
  const std::filesystem::path target(CleanPath(spec.TargetDir));
  const std::string parent = target.has_parent_path() ? target.parent_path().string() : ".";
  const std::string base = target.filename().string();
  if (auto made = platform::MakeDirs(parent, 0755); !made) return made;
  CleanInstallLeftovers(parent, spec.StagingPrefix, base);

  VELDRIN_TRY_ASSIGN(const std::string staging, MakeStagingDir(parent, spec.StagingPrefix));
  if (auto marked = WritePidMarker(staging); !marked) {
    RemoveTree(staging);
    return util::Fail(marked.error().Wrap("mark staging folder " + staging));
  }
  if (auto project = platform::WriteFileAtomic(JoinPath({staging, kProjectFileName}), kProjectFile,
                                               {.file_mode = 0644, .dir_mode = 0700});
      !project) {
    RemoveTree(staging);
    return project;
  }

  const std::string package_spec = PackageSpec(spec.Package, spec.Version);
  settings::Debugf("npm install {}: staging {}, registry {}, package {}", spec.Label, staging,
                   spec.Registry, package_spec);
  ProgressSpinner spinner = NewSpinner(fmt::format("Installing {}", spec.Label));

  platform::SpawnOptions options;
  options.program = NpmCommand().command;
  options.args = {"install",
                  "--no-audit",
                  "--no-fund",
                  "--no-update-notifier",
                  "--prefix=" + staging,
                  "--registry=" + spec.Registry,
                  package_spec};
  options.env = NpmChildEnv(ProcessEnvironment());
  options.stdin_mode = platform::Stdio::kNull;
  options.stdout_mode = platform::Stdio::kPipe;
  options.stderr_mode = platform::Stdio::kPipe;

  SpinnerLineWriter lines(spinner);
  TailBuffer tail(kTailLimit);
  const bool debug = settings::Settings().Debug;
  util::Result<platform::ExitStatus> ran = [&]() -> util::Result<platform::ExitStatus> {
    VELDRIN_TRY_ASSIGN(platform::ChildProcess child, platform::ChildProcess::Spawn(options));
    return child.WaitCopying(
        ctx,
        [&](std::string_view out) {
          if (debug) CopyToStderr(out);
          lines.Write(out);
        },
        [&](std::string_view err) {
          if (debug) CopyToStderr(err);
          tail.Write(err);
          lines.Write(err);
        });
  }();

  if (!ran || !ran->Success()) {
    RemoveTree(staging);
    if (auto ended = ctx.Err(std::chrono::steady_clock::now()); !ended) {
      spinner.Fail(fmt::format("Installing {} was cancelled", spec.Label));
      return ended;
    }
    if (!ran && ran.error().Is(util::ErrorKind::kNotFound)) {
      spinner.Fail("npm not found");
      return util::FailKind(util::ErrorKind::kNotFound,
                            "npm is not installed or not on PATH (set {} to the npm to use)",
                            kNpmVar);
    }
    spinner.Fail(fmt::format("Installing {} failed", spec.Label));
    const std::string trimmed = tail.String();
    const std::string detail = trimmed.empty() ? "" : " — " + trimmed;
    const std::string run_error = ran ? ran->Text() : ran.error().Text();
    return util::Failf("npm install of {} failed: {}{}", spec.Label, run_error, detail);
  }

  if (auto swapped = SwapIntoPlace(staging, target.string()); !swapped) {
    spinner.Fail(fmt::format("Could not put {} in place", spec.Label));
    return swapped;
  }
  if (!spec.ExecutableRecord.empty()) {
    [[maybe_unused]] auto removed = platform::RemoveFile(spec.ExecutableRecord);
  }
  spinner.Success(fmt::format("Installed {}", spec.Label));
  return {};
}

}  // namespace veldrin::provision
