#include "platform/env.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <unordered_set>

extern char** environ;

namespace veldrin::platform {

std::optional<std::string> LookupEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string GetEnv(const std::string& name) { return LookupEnv(name).value_or(""); }

bool SetEnv(const std::string& name, const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

std::vector<std::string> SetUnsetVariables(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  std::unordered_set<std::string_view> names;
  size_t count = 0;
  for (char** e = environ; *e != nullptr; ++e, ++count) {
    const std::string_view entry = *e;
    names.insert(entry.substr(0, entry.find('=')));
  }
  std::vector<std::string> set;
  std::vector<char*> added;
  for (const auto& [name, value] : entries) {
    if (name.empty() || name.find('=') != std::string::npos) continue;
    if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) continue;
    if (names.contains(name)) continue;
    // The environment keeps its entries for the life of the process, as putenv's are kept; a
    // deque never moves the texts it holds.
    static auto* texts = new std::deque<std::string>;  // never destroyed: environ points in
    std::string& text = texts->emplace_back(name);
    text.append("=").append(value);
    char* kept = text.data();
    added.push_back(kept);
    set.push_back(name);
    names.insert(std::string_view(kept, name.size()));
  }
  if (added.empty()) return set;
  // A new array of the old entries and the new ones; the C library copies it again on its next
  // own change, and the old array stays with whoever made it.
  auto* next = static_cast<char**>(::calloc(count + added.size() + 1, sizeof(char*)));
  if (next == nullptr) return {};
  std::copy(environ, environ + count, next);
  std::copy(added.begin(), added.end(), next + count);
  // The arrays made here stay known (the C library may have moved on from one since); the one
  // in use is freed when the next replaces it.
  static auto* made = new std::vector<char**>;  // never destroyed, as environ may be one of them
  char** previous = environ;
  environ = next;
  if (!made->empty() && made->back() == previous) {
    ::free(previous);
    made->back() = next;
  } else {
    made->push_back(next);
  }
  return set;
}

std::vector<std::string> EnvironmentEntries() {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

}  // namespace veldrin::platform
