#include "support/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace veldrin::testing {

TestPipe::TestPipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  read_end.Reset(fds[0]);
  write_end.Reset(fds[1]);
}

std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.WriteFile(name, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

platform::ChildProcess StartShell(std::vector<std::string> args, platform::Stdio out) {
  platform::SpawnOptions options;
  options.program = "sh";
  options.args = std::move(args);
  options.stdout_mode = out;
  options.stderr_mode = out;
  auto child = platform::ChildProcess::Spawn(options);
  EXPECT_TRUE(child) << child.error().Text();
  return child ? std::move(*child) : platform::ChildProcess();
}

std::optional<ProcessStat> ReadProcessStat(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold blanks; the fields after its closing parenthesis are fixed.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 > stat.size()) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  ProcessStat out;
  if (!(fields >> out.state >> out.ppid >> out.pgrp >> out.session)) return std::nullopt;
  return out;
}

bool BecomesZombie(int pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto stat = ReadProcessStat(pid);
    if (stat && stat->state == 'Z') return true;
    if (!stat || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<int> LiveMembersOfGroup(int pgid) {
  std::vector<int> pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* e = ::readdir(proc)) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = ReadProcessStat(std::stoi(name));
    if (stat && stat->pgrp == pgid && stat->state != 'Z' && stat->state != 'X') {
      pids.push_back(std::stoi(name));
    }
  }
  ::closedir(proc);
  return pids;
}

bool GroupEnds(int pgid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!LiveMembersOfGroup(pgid).empty()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace veldrin::testing
