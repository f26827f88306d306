#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "sessions/io.h"
#include "sessions/names.h"
#include "sessions/session_cmd.h"
#include "settings/settings.h"
#include "shell/build_info.h"
#include "shell/services.h"
#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/fake_sessions.h"

namespace veldrin::sessions {

/// A signed-in client against a FakePlatform with its session model, a fake clock, and the
/// `session` group under a bare root for runs through the tree.
class SessionTest : public testing::CleanEnvTest {
 protected:
  void SetUp() override {
    // A second registration of the same edition is ignored.
    shell::RegisterBuildInfo(shell::PublicEdition());
    settings::Settings().base_url = platform_.base_url();
    settings::Settings().access_token = "user-token";
    settings::Settings().output_mode = "text";
    settings::Settings().scope = "";
    settings::Settings().session_env_value = "";
    services_.clock = &clock_;
  }

  SessionIo Io() { return {&out_, &err_, &clock_}; }

  /// The mode variable (unset when empty) and the settings' environment value.
  void SetSessionVariables(const std::string& mode_variable, const std::string& env_value) {
    if (mode_variable.empty()) {
      env_.Unset(kModeVariable);
    } else {
      env_.Set(kModeVariable, mode_variable);
    }
    settings::Settings().session_env_value = env_value;
  }

  /// Runs `veldrin session <words>` through the tree.
  util::Status Run(const std::vector<std::string>& words) {
    root_ = std::make_unique<cli::Command>("veldrin");
    root_->AddCommand(NewSessionCommand());
    root_->SetOut(&out_);
    root_->SetErr(&err_);
    std::vector<std::string> line = {"session"};
    line.insert(line.end(), words.begin(), words.end());
    return root_->Execute(line, cli::RunContext{util::Context(), &services_});
  }

  testing::FakePlatform platform_;
  testing::FakeSessions sessions_{platform_};
  testing::FakeClock clock_;
  shell::Services services_{shell::PublicEdition(), "1.0.0"};
  std::ostringstream out_, err_;
  std::unique_ptr<cli::Command> root_;
};

}  // namespace veldrin::sessions
