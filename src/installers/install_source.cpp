#include "installers/install_source.h"

#include "platform/env.h"
#include "shell/build_stamp.h"
#include "util/strings.h"

namespace veldrin::installers {

std::string InstallRegistry() {
  const std::string override_value(util::TrimSpace(platform::GetEnv(kNpmRegistryVar)));
  if (!override_value.empty()) return std::string(util::TrimRightChars(override_value, "/"));
  return shell::DefaultNpmRegistry;
}

}  // namespace veldrin::installers
