#include "agents/name_sets.h"

#include <unordered_set>

namespace veldrin::agents {
namespace {

using NameSet = std::unordered_set<std::string_view>;

template <size_t N>
NameSet MakeSet(const std::array<std::string_view, N>& names) {
  return NameSet(names.begin(), names.end());
}

// Each set is built on its first lookup, so commands that start no agent never pay for it; it is
// read-only afterwards (and its construction is thread-safe), so any thread may consult it.
template <const auto& kNames>
const NameSet& SetOf() {
  static const NameSet set = MakeSet(kNames);
  return set;
}

}  // namespace

bool IsClaudeEnvAllowed(std::string_view name) {
  return SetOf<kClaudeEnvAllowed>().count(name) != 0;
}
bool IsOpencodeReservedEnv(std::string_view name) {
  return SetOf<kOpencodeReservedEnv>().count(name) != 0;
}
bool IsOpencodeStrippedEnv(std::string_view name) {
  return SetOf<kOpencodeStrippedEnv>().count(name) != 0;
}
bool IsClaudeStrippedEnv(std::string_view name) {
  return SetOf<kClaudeStrippedEnv>().count(name) != 0;
}

bool HasClaudeStrippedEnvPrefix(std::string_view name) {
  for (std::string_view prefix : kClaudeStrippedEnvPrefixes) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace veldrin::agents
