#include "support/proxies.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace veldrin::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& log_path) {
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) throw std::runtime_error("open " + log_path);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  ::close(log);
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = dir;
    candidate.append("/").append(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // Debian keeps some daemons in sbin, which a test's PATH may leave out.
  for (const char* d : {"/usr/sbin/", "/usr/bin/"}) {
    std::string candidate = std::string(d) + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    throw std::runtime_error("bind a loopback port");
  }
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool WaitForPort(int port, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool RunningInCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

SocksProxy::SocksProxy(const std::string& user, const std::string& password)
    : user_(user), password_(password) {
  port_ = FreePort();
  child_ = std::make_unique<ChildProcess>(
      FindProgram("microsocks"),
      std::vector<std::string>{"-i", "127.0.0.1", "-p", std::to_string(port_), "-u", user, "-P",
                               password, "-b", kProxyEgressAddress},
      dir_.Join("microsocks.log"));
  if (!WaitForPort(port_)) throw std::runtime_error("microsocks did not start");
}

std::string SocksProxy::Setting() const {
  return "socks5://" + user_ + ":" + password_ + "@127.0.0.1:" + std::to_string(port_);
}

HttpProxy::HttpProxy(const std::string& user, const std::string& password)
    : user_(user), password_(password) {
  port_ = FreePort();
  const std::string conf = dir_.WriteFile(
      "tinyproxy.conf",
      "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nBind " + kProxyEgressAddress +
          "\nTimeout 30\nMaxClients 20\nLogLevel Info\nLogFile \"" + dir_.Join("tinyproxy.log") +
          "\"\nBasicAuth " + user + " " + password + "\nDisableViaHeader Yes\n");
  child_ = std::make_unique<ChildProcess>(FindProgram("tinyproxy"),
                                          std::vector<std::string>{"-d", "-c", conf},
                                          dir_.Join("tinyproxy.out"));
  if (!WaitForPort(port_))
    throw std::runtime_error("tinyproxy did not start: " + ReadFile(dir_.Join("tinyproxy.out")));
}

std::string HttpProxy::Setting() const {
  return "http://" + user_ + ":" + password_ + "@127.0.0.1:" + std::to_string(port_);
}

std::string HttpProxy::Log() const { return ReadFile(dir_.Join("tinyproxy.log")); }

}  // namespace veldrin::testing
