#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veldrin::platform {

/// This machine's host name, empty when it cannot be read.
std::string HostName();
int CurrentPid();
/// True when a process with the id exists (also one of another user).
bool ProcessAlive(int pid);

/// An integer value under HKEY_LOCAL_MACHINE. This system has no registry: always none.
std::optional<uint32_t> ReadMachineRegistryInt(const std::string& key, const std::string& value);

}  // namespace veldrin::platform
