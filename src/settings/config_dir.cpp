#include "settings/config_dir.h"

#include "platform/env.h"
#include "platform/paths.h"

namespace veldrin::settings {

std::string ConfigDir() {
  std::string override_dir = platform::GetEnv("VELDRIN_CONFIG_DIR");
  if (!override_dir.empty()) return override_dir;
  auto base = platform::UserConfigDir();
  return (base ? *base : std::string(".config")) + "/veldrin";
}

}  // namespace veldrin::settings
