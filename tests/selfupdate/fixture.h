#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "selfupdate/registry.h"
#include "selfupdate/startup_check.h"
#include "selfupdate/update_state.h"
#include "shell/services.h"
#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::selfupdate {

/// Every test starts from the same build, version, clock and an empty state folder of its own,
/// in services of its own, with no client or proxy variable set.
class SelfUpdateTest : public ::testing::Test {
 protected:
  SelfUpdateTest() {
    testing::UnsetClientVariables(env_);
    // Files the tests make carry real times, so the fake wall clock starts at the real time.
    clock_.SetWall(std::chrono::system_clock::now());
    services_.clock = &clock_;
    services_.update.state_dir = dir_.Join("state");
  }

  /// Replaces the lookup by one that counts its calls, keeps the deadline it was given and
  /// answers `reply_`.
  void ScriptLookup() {
    services_.update.lookup = [this](const util::Context& ctx) -> util::Result<std::string> {
      ++lookups_;
      last_deadline_ = ctx.Deadline();
      return reply_;
    };
  }

  static shell::BuildInfo Build() {
    shell::BuildInfo info;
    info.edition = "test-edition";
    info.npm_package_name = "@openveld/veldrin";
    info.default_registry = "https://registry.example.test";
    return info;
  }

  util::Result<std::string> reply_ = std::string("1.0.0");
  int lookups_ = 0;
  std::optional<util::SteadyTime> last_deadline_;
  testing::ScopedEnv env_;
  testing::TempDir dir_;
  testing::FakeClock clock_;
  shell::Services services_{Build(), "1.0.0"};
};

}  // namespace veldrin::selfupdate
