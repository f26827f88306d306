#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veldrin::platform {

/// The variable's value, or none when it is not set (an empty value is set).
std::optional<std::string> LookupEnv(const std::string& name);
/// The variable's value, empty when it is not set.
std::string GetEnv(const std::string& name);
/// Sets a variable; false when the name is not acceptable (empty, or holding "=").
bool SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);
/// Every variable of the process as a name and its value, in the environment's order. An entry
/// without "=" is a name with an empty value.
std::vector<std::pair<std::string, std::string>> Environment();

}  // namespace veldrin::platform
