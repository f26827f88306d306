#pragma once

#include <string>

namespace veldrin::shell {

/// True when the scope (a command group's word) is enabled for this process.
bool ScopeEnabled(const std::string& scope);

}  // namespace veldrin::shell
