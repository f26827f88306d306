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

/// Ignores the signal a write past the file-size limit (ulimit -f) raises, so that the write
/// fails with EFBIG and the caller's error path runs (and removes its temporary file) instead of
/// the process dying without a word. Started children get the default back.
void IgnoreFileSizeLimitSignal();

/// An integer value under HKEY_LOCAL_MACHINE. This system has no registry: always none.
std::optional<uint32_t> ReadMachineRegistryInt(const std::string& key, const std::string& value);

}  // namespace veldrin::platform
