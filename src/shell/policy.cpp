#include "shell/policy.h"

namespace veldrin::shell {

// Placeholder until the command policy lands: every scope is enabled.
bool ScopeEnabled(const std::string&) { return true; }

}  // namespace veldrin::shell
