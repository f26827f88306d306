#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace veldrin::testing {

/// A long-running helper program, stopped (SIGTERM, then SIGKILL) and reaped on destruction.
/// Its standard output and error go to `log_path`.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& log_path);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }

 private:
  int pid_ = -1;
};

/// The program's path on PATH, empty when it is not installed.
std::string FindProgram(const std::string& name);
/// A free TCP port on 127.0.0.1 (bound once, then released).
int FreePort();
/// Polls until something accepts connections on 127.0.0.1:port; false after the time-out.
bool WaitForPort(int port, int timeout_ms = 5000);

/// The address proxies started here use for their outgoing connections, so that a server can
/// tell a proxied request (from this address) from a direct one (from 127.0.0.1).
inline constexpr const char* kProxyEgressAddress = "127.0.0.2";

/// microsocks on loopback with a user name and password.
class SocksProxy {
 public:
  SocksProxy(const std::string& user, const std::string& password);
  int port() const { return port_; }
  /// "socks5://user:password@127.0.0.1:port", the password unescaped as the setting carries it.
  std::string Setting() const;

 private:
  TempDir dir_;
  std::string user_;
  std::string password_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

/// tinyproxy on loopback with basic authentication; its log names every connection.
class HttpProxy {
 public:
  HttpProxy(const std::string& user, const std::string& password);
  int port() const { return port_; }
  /// "http://user:password@127.0.0.1:port".
  std::string Setting() const;
  std::string Log() const;

 private:
  TempDir dir_;
  std::string user_;
  std::string password_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

/// True when the program is installed. Without it the calling test is skipped with a message
/// naming the package, or fails under CI=true.
#define VELDRIN_REQUIRE_PROGRAM(name, package)                                                     \
  do {                                                                                             \
    if (::veldrin::testing::FindProgram(name).empty()) {                                           \
      if (::veldrin::testing::RunningInCI()) FAIL() << name << " is missing: install " << package; \
      GTEST_SKIP() << name << " is not installed (Debian package " << package << ")";              \
    }                                                                                              \
  } while (0)

bool RunningInCI();

}  // namespace veldrin::testing
