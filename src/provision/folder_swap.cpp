/*
 * Puts a finished staging folder in place by renames, and sweeps up what earlier installs left
 * behind. SwapIntoPlace makes the ".old-" names that CleanInstallLeftovers later looks for.
 * WritePidMarker stores the process id that the two in-use checks read back through MarkerPid, so
 * that a sweep can spare a folder still being filled. The sweep reports nothing to its caller; a
 * removal that fails is only logged.
 */
#include "provision/folder_swap.h"

#include <charconv>
#include <filesystem>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/system.h"
#include "provision/install_lock.h"
#include "provision/layout.h"
#include "settings/log.h"
#include "util/strings.h"

namespace veldrin::provision {
namespace {

constexpr auto kLeftoverAge = std::chrono::minutes(20);
constexpr auto kMarkerFreshness = std::chrono::hours(6);

void RemoveTree(const std::string& path) {
  [[maybe_unused]] auto removed = platform::RemoveTree(path);
}

// The process id in the staging folder's marker; 0 when it cannot be read or is no number.
int64_t MarkerPid(const std::string& staging) {
  auto content = platform::ReadWholeFile(JoinPath({staging, kPidMarkerName}));
  if (!content) return 0;
  const std::string_view text = util::TrimSpace(*content);
  int64_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // Parsing stops at the first character that is no digit, so "123abc" leaves text over and yields
  // 0. Callers take 0 or less as a folder without an owner.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return pid;
}

}  // namespace

util::Status SwapIntoPlace(const std::string& staging, const std::string& target,
                           const RenameFn& rename, const platform::Clock& clock) {
  std::string moved_aside;
  if (platform::StatPath(target)) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock.WallNow().time_since_epoch())
            .count();
    // The time stamp sets this folder apart from those of earlier swaps, and the name keeps it
    // beside the target, where the sweep of the parent folder finds it.
    moved_aside = CleanPath(target) + ".old-" + std::to_string(ns);
    if (auto moved = rename(target, moved_aside); !moved) {
      RemoveTree(staging);
      return moved;
    }
  }
  if (auto placed = rename(staging, target); !placed) {
    RemoveTree(staging);
    // The caller gets the error of the failed placing, whatever comes of putting the old folder
    // back.
    if (!moved_aside.empty()) [[maybe_unused]]
      auto back = rename(moved_aside, target);
    return placed;
  }
  if (!moved_aside.empty()) RemoveTree(moved_aside);  // what remains goes with a later clean-up
  return {};
}

void CleanInstallLeftovers(const std::string& parent, const std::string& staging_prefix,
                           const std::string& base, StagingRule rule,
                           const platform::Clock& clock) {
  auto names = platform::ListDir(parent);
  if (!names) return;
  const auto cutoff = clock.WallNow() - kLeftoverAge;
  const std::string old_prefix = base + ".old-";
  for (const std::string& name : *names) {
    // The live folder itself is never a leftover, whatever prefix a caller chose.
    if (name == base) continue;
    // Every name starts with an empty prefix, so an empty one must switch this test off; only
    // moved-aside folders are swept then.
    const bool staging = !staging_prefix.empty() && name.starts_with(staging_prefix);
    if (!staging && !name.starts_with(old_prefix)) continue;
    const std::string path = (std::filesystem::path(parent) / name).string();
    auto info = platform::StatPath(path);
    // At 12:00 the cutoff is 11:40: a folder modified at 11:50 stays, one from 11:30 goes on to
    // the next check.
    if (!info || info->mtime > cutoff) continue;
    // The marker is consulted for staging folders alone; a moved-aside folder past the cutoff is
    // removed without asking for an owner.
    if (staging &&
        (rule == StagingRule::kOwnerAlive ? StagingOwnerAlive(path) : StagingInUse(path, clock))) {
      continue;
    }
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
  // A missing marker is not recent. One dated ahead of the clock gives a negative age and counts
  // as recent.
  return info && clock.WallNow() - info->mtime < kMarkerFreshness;
}

bool StagingInUse(const std::string& staging, const platform::Clock& clock) {
  const int64_t pid = MarkerPid(staging);
  if (pid <= 0) return false;
  // This process's own folder is in use whatever the marker's age. Under another id, a marker 5
  // hours old keeps the folder and one 7 hours old does not.
  if (pid == platform::CurrentPid()) return true;
  return MarkerRecent(staging, clock);
}

bool StagingOwnerAlive(const std::string& staging) {
  const int64_t pid = MarkerPid(staging);
  if (pid <= 0) return false;
  return pid == platform::CurrentPid() || ProcessAlive(pid);
}

}  // namespace veldrin::provision
