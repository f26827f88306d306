/*
 * Gives the npm installs their registry and installed version, and keeps a text hook behind a
 * mutex. Blank or undecodable input ends in a fallback, the build's registry or an empty string,
 * not in an error.
 */
#include "installers/install_source.h"

#include "platform/env.h"
#include "platform/files.h"
#include "shell/build_stamp.h"
#include "util/json_fields.h"
#include "util/strings.h"

namespace veldrin::installers {

std::string InstallRegistry() {
  const std::string override_value(util::TrimSpace(platform::GetEnv(kNpmRegistryVar)));
  if (!override_value.empty()) return std::string(util::TrimRightChars(override_value, "/"));
  return shell::DefaultNpmRegistry;
}

void TextHookSlot::Set(std::function<std::string()> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

std::string TextHookSlot::Call() const {
  std::function<std::string()> hook;
  {
    // Only the copy is made under the lock; the hook runs after its release, so it may be slow or
    // call Set without a deadlock.
    std::lock_guard lock(mu_);
    hook = hook_;
  }
  return hook ? hook() : "";
}

std::string PackageVersionAt(const std::string& path) {
  auto content = platform::ReadWholeFile(path);
  if (!content) return "";
  auto doc = util::ParseJSON(*content);
  if (!doc || !doc->is_object()) return "";
  std::string version;
  if (!util::ReadField(*doc, "version", version)) return "";
  return version;
}

}  // namespace veldrin::installers
