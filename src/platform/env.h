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
/// Sets each variable of the list that is not set yet, the first entry of a name winning, in one
/// pass over the environment (setting them one by one costs a pass each, so many lines would take
/// quadratic time). Names the system refuses are skipped. Returns the names that were set.
std::vector<std::string> SetUnsetVariables(
    const std::vector<std::pair<std::string, std::string>>& entries);
/// Every entry of the process's environment as the text it stands in, in order: an entry without
/// "=" stays as it is.
std::vector<std::string> EnvironmentEntries();

}  // namespace veldrin::platform
