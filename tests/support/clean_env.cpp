/*
 * Gives each test an environment and client settings that do not depend on the shell that started
 * it.
 */
#include "support/clean_env.h"

#include <unistd.h>

#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "util/strings.h"

extern char** environ;

namespace veldrin::testing {

void UnsetClientVariables(ScopedEnv& env) {
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    const std::string lower = util::ToLower(name);
    // The proxy test ignores case, so HTTPS_PROXY and https_proxy both match, while the VELDRIN_
    // prefix must match exactly.
    if (name.starts_with("VELDRIN_") || lower.ends_with("_proxy") || lower == "xdg_config_home") {
      names.push_back(name);
    }
  }
  // Unsetting waits until the scan is over, since removing entries while walking environ could
  // skip some.
  for (const std::string& name : names) env.Unset(name);
}

CleanEnvTest::CleanEnvTest() {
  // This must run before VELDRIN_CONFIG_DIR is set below, as that name carries the prefix being
  // cleared.
  UnsetClientVariables(env_);
  settings::Settings() = settings::ClientSettings{};
  env_.Set("HOME", home_.path());
  env_.Set("VELDRIN_CONFIG_DIR", home_.Join("config"));
}

CleanEnvTest::~CleanEnvTest() { settings::Settings() = settings::ClientSettings{}; }

}  // namespace veldrin::testing
