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

}  // namespace veldrin::provision
