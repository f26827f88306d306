#include "provision/host_probes.h"

#include <array>
#include <string_view>

#include "platform/env.h"
#include "platform/host_names.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "util/strings.h"

namespace veldrin::provision {
namespace {

constexpr const char* kWindowsNpm = "npm.cmd";
constexpr const char* kRegistryKey = R"(SYSTEM\CurrentControlSet\Control\FileSystem)";
constexpr const char* kRegistryValue = "LongPathsEnabled";

// Folders that sync clients keep mirrored: a tool folder under one of them is slow and may be
// half-synced.
constexpr std::array<std::string_view, 7> kSyncedFolderMarkers = {
    "onedrive", "dropbox", "google drive", "icloud", "box sync", "nextcloud", "pcloud",
};

}  // namespace

NpmChoice NpmCommand() {
  std::string override_cmd = platform::GetEnv(kNpmVar);
  if (!override_cmd.empty()) return {override_cmd, kNpmVar};
  return {platform::NativeExecutableName(kWindowsNpm), "default"};
}

util::Status InterruptChild(platform::ChildProcess& child) {
  if (child.InterruptGroup()) return {};
  return child.Kill();
}

util::Result<bool> ReadRegistryInt() {
  // This system has no registry; its reader answers "no such value", the off state.
  std::optional<uint32_t> value = platform::ReadMachineRegistryInt(kRegistryKey, kRegistryValue);
  if (!value) return false;
  return *value != 0;
}

util::Result<uint32_t> ConsoleCodePage() {
  const unsigned page = platform::ConsoleCodePage();
  if (page == 0) return util::Failf("read console code page: the console reported none");
  return static_cast<uint32_t>(page);
}

bool PathHasMarker(const std::string& path) {
  std::string subject = path;
  if (subject.empty()) {
    auto home = platform::HomeDir();
    if (!home) return false;
    subject = *home;
  }
  const std::string lowered = util::ToLower(subject);
  for (std::string_view marker : kSyncedFolderMarkers) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace veldrin::provision
