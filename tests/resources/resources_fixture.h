#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "resources/drive_cmd.h"
#include "resources/page_cmd.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_platform.h"

namespace veldrin::resources {

/// One command line and the request it must send.
struct RequestCase {
  std::vector<std::string> words;
  std::string method;
  std::string target;  // the raw request target
  std::string body;    // exactly as sent; empty for none
};

/// A signed-in client against a FakePlatform, with the `drive` and `page` groups under a bare
/// root for runs through the tree.
class ResourcesTest : public testing::CleanEnvTest {
 protected:
  void SetUp() override {
    settings::Settings().base_url = platform_.base_url();
    settings::Settings().access_token = "user-token";
    settings::Settings().output_mode = "text";
  }

  /// Runs `veldrin <words>` through the tree, with fresh output streams.
  util::Status Run(const std::vector<std::string>& words) {
    out_.str("");
    err_.str("");
    root_ = std::make_unique<cli::Command>("veldrin");
    root_->AddCommand(NewDriveCommand());
    root_->AddCommand(NewPageCommand());
    root_->SetOut(&out_);
    root_->SetErr(&err_);
    return root_->Execute(words, cli::RunContext{util::Context(), nullptr});
  }

  /// Runs each line against a route answering kReply, and checks the one request it sent and the
  /// whole reply printed.
  void ExpectRequests(const std::vector<RequestCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.words));
      platform_.Route(c.method, c.target.substr(0, c.target.find('?')),
                      {testing::FakeReply{200, kReply}});
      const size_t before = platform_.Requests().size();
      auto st = Run(c.words);
      ASSERT_TRUE(st) << st.error().Text();
      const auto requests = platform_.Requests();
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back().method, c.method);
      EXPECT_EQ(requests.back().target, c.target);
      EXPECT_EQ(requests.back().body, c.body);
      EXPECT_EQ(out_.str(), kIndented);
    }
  }

  /// Runs each line and checks that it fails with the whole error text, and that no request went
  /// out.
  void ExpectRefusals(const std::vector<std::pair<std::vector<std::string>, std::string>>& cases) {
    for (const auto& [words, error] : cases) {
      SCOPED_TRACE(::testing::PrintToString(words));
      auto st = Run(words);
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), error);
    }
    EXPECT_TRUE(platform_.Requests().empty());
  }

  static constexpr const char* kReply = R"({"code":0,"data":{"items":[1,2]},"message":"ok"})";
  static constexpr const char* kIndented =
      "{\n  \"code\": 0,\n  \"data\": {\n    \"items\": [\n      1,\n      2\n    ]\n  },\n"
      "  \"message\": \"ok\"\n}\n";

  testing::FakePlatform platform_;
  std::ostringstream out_, err_;
  std::unique_ptr<cli::Command> root_;
};

}  // namespace veldrin::resources
