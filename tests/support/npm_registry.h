#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace veldrin::testing {

/// True when the tests run under CI, where a missing tool fails a test instead of skipping it.
bool UnderCI();

/// A verdaccio registry on 127.0.0.1 with its own storage and no uplinks, run by the machine's
/// verdaccio; packages are published to it with the machine's npm.
class LocalNpmRegistry {
 public:
  /// One registry for the whole test binary, started on first use; null when it cannot be
  /// started, with the reason in `problem`.
  static LocalNpmRegistry* Shared(std::string* problem);
  /// A registry served by the verdaccio at `program`; null when it does not come up, with the
  /// reason in `problem`.
  static std::unique_ptr<LocalNpmRegistry> Launch(const std::string& program, std::string* problem);

  ~LocalNpmRegistry();
  LocalNpmRegistry(const LocalNpmRegistry&) = delete;
  LocalNpmRegistry& operator=(const LocalNpmRegistry&) = delete;

  /// "http://127.0.0.1:<port>/".
  const std::string& Url() const { return url_; }
  const TempDir& Dir() const { return dir_; }

  /// Publishes a package made of the files (relative path to content; "package.json" among them)
  /// with `npm publish`. Files whose path ends in ".sh" or starts with "bin/" are executable.
  /// Returns "" or the reason it failed.
  std::string Publish(const std::map<std::string, std::string>& files);

 private:
  LocalNpmRegistry() = default;
  std::string Start(const std::string& verdaccio);

  TempDir dir_;
  std::string url_;
  std::stop_source stop_;
  std::thread server_;
  std::atomic<bool> exited_{false};
  std::mutex log_mu_;
  std::string log_;
  int published_ = 0;
};

/// Skips the test (fails it under CI) when the registry is null, with the problem as the reason.
#define VELDRIN_REQUIRE_REGISTRY(registry, problem) \
  do {                                              \
    if ((registry) == nullptr) {                    \
      if (::veldrin::testing::UnderCI()) {          \
        FAIL() << (problem);                        \
      }                                             \
      GTEST_SKIP() << (problem);                    \
    }                                               \
  } while (false)

}  // namespace veldrin::testing
