#include "support/pty_run.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace veldrin::testing {
namespace {

// Reads what the terminal has within the time left; false once the program closed it.
bool ReadSome(int fd, std::string& screen, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return true;
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  screen.append(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

PtyResult RunInPty(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::optional<std::string>>& env,
                   const std::vector<PtyStep>& steps, int timeout_seconds) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    for (const auto& [name, value] : env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  PtyResult result;
  if (pid < 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  bool open = true;
  for (const PtyStep& step : steps) {
    while (open && result.screen.find(step.wait_for) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      open = ReadSome(master, result.screen, deadline);
    }
    if (result.screen.find(step.wait_for) == std::string::npos) break;
    [[maybe_unused]] ssize_t n = ::write(master, step.send.data(), step.send.size());
  }
  while (open && std::chrono::steady_clock::now() < deadline) {
    open = ReadSome(master, result.screen, deadline);
  }
  if (std::chrono::steady_clock::now() >= deadline) {
    result.timed_out = true;
    ::kill(pid, SIGKILL);
  }
  ::close(master);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace veldrin::testing
