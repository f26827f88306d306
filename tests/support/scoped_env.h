#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veldrin::testing {

/// Sets or unsets environment variables for the life of the object and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  ScopedEnv& Set(const std::string& name, const std::string& value);
  ScopedEnv& Unset(const std::string& name);

 private:
  void Remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

/// Appends an entry as it stands (one without "=" included, as a parent may hand over) to the
/// process's environment for the life of the object. Nothing may change the environment
/// meanwhile: the entries are the object's own until it restores the old ones.
class ScopedRawEnvEntry {
 public:
  explicit ScopedRawEnvEntry(std::string text);
  ~ScopedRawEnvEntry();
  ScopedRawEnvEntry(const ScopedRawEnvEntry&) = delete;
  ScopedRawEnvEntry& operator=(const ScopedRawEnvEntry&) = delete;

 private:
  std::string text_;
  std::vector<char*> entries_;
  char** saved_;
};

/// Sets the process's umask for the life of the object and restores the old one afterwards.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

}  // namespace veldrin::testing
