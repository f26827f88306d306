#include "support/scoped_env.h"

#include <sys/stat.h>

#include "platform/env.h"

namespace veldrin::testing {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      platform::SetEnv(name, *value);
    } else {
      platform::UnsetEnv(name);
    }
  }
}

void ScopedEnv::Remember(const std::string& name) {
  if (saved_.count(name) == 0) saved_[name] = platform::LookupEnv(name);
}

ScopedEnv& ScopedEnv::Set(const std::string& name, const std::string& value) {
  Remember(name);
  platform::SetEnv(name, value);
  return *this;
}

ScopedEnv& ScopedEnv::Unset(const std::string& name) {
  Remember(name);
  platform::UnsetEnv(name);
  return *this;
}

ScopedUmask::ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() { ::umask(saved_); }

}  // namespace veldrin::testing
