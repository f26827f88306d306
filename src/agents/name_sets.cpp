#include "agents/name_sets.h"

#include <unordered_set>

namespace veldrin::agents {
namespace {

using NameSet = std::unordered_set<std::string_view>;

template <size_t N>
NameSet MakeSet(const std::array<std::string_view, N>& names) {
  return NameSet(names.begin(), names.end());
}

// Built during static initialisation, before the command line is parsed; read-only afterwards,
// so any thread may consult them without a lock.
const NameSet claude_env_allowed = MakeSet(kClaudeEnvAllowed);
const NameSet opencode_reserved_env = MakeSet(kOpencodeReservedEnv);
const NameSet opencode_stripped_env = MakeSet(kOpencodeStrippedEnv);
const NameSet claude_stripped_env = MakeSet(kClaudeStrippedEnv);

}  // namespace

bool IsClaudeEnvAllowed(std::string_view name) { return claude_env_allowed.count(name) != 0; }
bool IsOpencodeReservedEnv(std::string_view name) { return opencode_reserved_env.count(name) != 0; }
bool IsOpencodeStrippedEnv(std::string_view name) { return opencode_stripped_env.count(name) != 0; }
bool IsClaudeStrippedEnv(std::string_view name) { return claude_stripped_env.count(name) != 0; }

bool HasClaudeStrippedEnvPrefix(std::string_view name) {
  for (std::string_view prefix : kClaudeStrippedEnvPrefixes) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace veldrin::agents
