#include "support/scoped_env.h"

#include <sys/stat.h>

#include <utility>

#include "platform/env.h"

extern char** environ;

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

ScopedRawEnvEntry::ScopedRawEnvEntry(std::string text) : text_(std::move(text)), saved_(environ) {
  for (char** e = environ; *e != nullptr; ++e) entries_.push_back(*e);
  entries_.push_back(text_.data());
  entries_.push_back(nullptr);
  environ = entries_.data();
}

ScopedRawEnvEntry::~ScopedRawEnvEntry() { environ = saved_; }

ScopedUmask::ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() { ::umask(saved_); }

}  // namespace veldrin::testing
