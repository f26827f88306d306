#pragma once

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "util/error.h"

namespace veldrin::provision {

using RenameFn = std::function<util::Status(const std::string& from, const std::string& to)>;

/// Puts `staging` in the place of `target`: an existing target is moved aside to
/// "<target>.old-<ns>", the staging folder renamed to the target, and the moved-aside folder
/// removed. When the second rename fails, the previous target is put back. The staging folder is
/// removed on every failure.
util::Status SwapIntoPlace(const std::string& staging, const std::string& target,
                           const RenameFn& rename = platform::Rename,
                           const platform::Clock& clock = platform::SystemClock());

/// How a sweep tells a staging folder that another install may still be filling.
enum class StagingRule {
  kMarkerRecent,  // StagingInUse
  kOwnerAlive,    // StagingOwnerAlive
};

/// Removes staging folders (prefix) and moved-aside folders ("<base>.old-") in `parent` that are
/// older than 20 minutes, keeping staging folders that `rule` finds still in use.
void CleanInstallLeftovers(const std::string& parent, const std::string& staging_prefix,
                           const std::string& base, StagingRule rule = StagingRule::kMarkerRecent,
                           const platform::Clock& clock = platform::SystemClock());

/// The name of the pid marker inside a staging folder.
inline constexpr const char* kPidMarkerName = ".veldrin-install-pid";

/// Writes this process's id, decimal without a line end, to the staging folder's marker (0600).
util::Status WritePidMarker(const std::string& staging);
/// In use: the marker names this process, or it names another and was modified within 6 hours
/// (whether that process still runs is not asked).
bool StagingInUse(const std::string& staging,
                  const platform::Clock& clock = platform::SystemClock());
/// The marker names this process or another process that is still running, however old it is.
bool StagingOwnerAlive(const std::string& staging);
/// The marker exists and was modified less than 6 hours ago.
bool MarkerRecent(const std::string& staging,
                  const platform::Clock& clock = platform::SystemClock());

}  // namespace veldrin::provision
