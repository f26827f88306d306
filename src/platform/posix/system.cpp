/*
 * Answers small questions about the host and its processes with direct POSIX calls.
 */
#include "platform/system.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace veldrin::platform {

std::string HostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  // The zeroed buffer keeps its last byte out of reach, so a cut-off name is still terminated.
  if (::gethostname(buf, sizeof(buf) - 1) != 0) return "";
  return std::string(buf);
}

void IgnoreFileSizeLimitSignal() { ::signal(SIGXFSZ, SIG_IGN); }

int CurrentPid() { return static_cast<int>(::getpid()); }

bool ProcessAlive(int pid) {
  // To kill, 0 and negative ids mean groups of processes, not one process.
  if (pid <= 0) return false;
  // Signal 0 checks existence only; EPERM means it exists under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<uint32_t> ReadMachineRegistryInt(const std::string&, const std::string&) {
  return std::nullopt;
}

}  // namespace veldrin::platform
