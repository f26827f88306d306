#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace veldrin::testing {

/// A pipe whose two ends close with it.
struct TestPipe {
  TestPipe();
  platform::UniqueFd read_end, write_end;
};

/// An executable shell script in the folder.
std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body);

/// Everything that can be read from the descriptor until its end (or a terminal's EIO).
std::string ReadAll(int fd);

/// Starts "sh" with the arguments, its output streams as asked; a failure to start fails the test.
platform::ChildProcess StartShell(std::vector<std::string> args,
                                  platform::Stdio out = platform::Stdio::kNull);

/// A process as /proc tells it.
struct ProcessStat {
  char state = 0;  // 'R', 'S', ...; 'Z' once it has ended and waits to be reaped
  int ppid = 0;
  int pgrp = 0;
  int session = 0;
};
/// None once the process is gone (reaped, or never existed).
std::optional<ProcessStat> ReadProcessStat(int pid);

/// Waits until the process has ended and waits to be reaped, at most `limit`; true when it has.
bool BecomesZombie(int pid, std::chrono::milliseconds limit = std::chrono::seconds(5));

/// Pids of the processes in the group that are still running (zombies do not count: they have
/// ended and only wait for their parent to collect them).
std::vector<int> LiveMembersOfGroup(int pgid);

/// Waits until no member of the group runs, at most `limit`; a killed process needs a moment to
/// be scheduled and end. True when the group is gone.
bool GroupEnds(int pgid, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace veldrin::testing
