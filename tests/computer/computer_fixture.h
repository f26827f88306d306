#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "computer/computer_cmd.h"
#include "computer/console.h"
#include "computer/io.h"
#include "settings/settings.h"
#include "shell/build_info.h"
#include "shell/services.h"
#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/fake_computer.h"
#include "support/fake_platform.h"

namespace veldrin::computer {

/// A console with scripted answers.
class FakeConsole final : public Console {
 public:
  bool terminal = true;
  std::deque<std::string> lines;
  size_t reads = 0;
  bool InputIsTerminal() const override { return terminal; }
  std::string ReadLine() override {
    ++reads;
    if (lines.empty()) return "";
    std::string line = lines.front();
    lines.pop_front();
    return line;
  }
};

/// This test binary's edition: the shipped one that also offers agent tokens, so that the
/// agent-token step can reach its request.
inline shell::BuildInfo AgentTokenEdition() {
  shell::BuildInfo info = shell::PublicEdition();
  info.login_methods["agent-token"] = true;
  return info;
}

/// A signed-in client against a FakePlatform with its computer model, a fake clock, and the
/// `computer` group under a bare root for runs through the tree.
class ComputerTest : public testing::CleanEnvTest {
 protected:
  void SetUp() override {
    // A second registration of the same edition is ignored.
    shell::RegisterBuildInfo(AgentTokenEdition());
    settings::Settings().base_url = platform_.base_url();
    settings::Settings().access_token = "user-token";
    settings::Settings().output_mode = "text";
    services_.clock = &clock_;
  }

  CommandIo Io() { return {&out_, &err_, &clock_, &console_}; }

  /// Runs `veldrin computer <words>` through the tree.
  util::Status Run(const std::vector<std::string>& words) {
    root_ = std::make_unique<cli::Command>("veldrin");
    root_->AddCommand(NewComputerCommand());
    root_->SetOut(&out_);
    root_->SetErr(&err_);
    std::vector<std::string> line = {"computer"};
    line.insert(line.end(), words.begin(), words.end());
    return root_->Execute(line, cli::RunContext{util::Context(), &services_});
  }

  /// The requests other than the model's own list and state reads.
  std::vector<testing::RecordedRequest> Sent(const std::string& method) const {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : platform_.Requests()) {
      if (r.method == method) out.push_back(r);
    }
    return out;
  }

  testing::FakePlatform platform_;
  testing::FakeComputer computer_{platform_};
  testing::FakeClock clock_;
  shell::Services services_{AgentTokenEdition(), "1.0.0"};
  FakeConsole console_;
  std::ostringstream out_, err_;
  std::unique_ptr<cli::Command> root_;
};

}  // namespace veldrin::computer
