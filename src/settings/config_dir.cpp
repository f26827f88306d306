/*
 * Builds the configuration folder's path from the environment or home folder; a VELDRIN_CONFIG_DIR
 * of "/a/../b" gives "/b/veldrin", without touching the disk.
 */
#include "settings/config_dir.h"

#include <filesystem>

#include "platform/env.h"
#include "platform/paths.h"

namespace veldrin::settings {

std::string ConfigDir() {
  std::filesystem::path base(platform::GetEnv("VELDRIN_CONFIG_DIR"));
  if (base.empty()) {
    auto home = platform::HomeDir();
    base = std::filesystem::path(home ? *home : std::string()) / ".config";
  }
  return (base / "veldrin").lexically_normal().string();
}

}  // namespace veldrin::settings
