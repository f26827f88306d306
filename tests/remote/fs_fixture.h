#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "remote/fs_cmd.h"
#include "remote/fs_frame.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/fake_computer.h"
#include "support/fake_platform.h"

namespace veldrin::remote {

/// Runs `veldrin fs <words>` through a new tree kept in `root`, its output in the two streams.
inline util::Status RunFsTree(std::unique_ptr<cli::Command>& root, std::ostream& out,
                              std::ostream& err, const std::vector<std::string>& words) {
  root = std::make_unique<cli::Command>("veldrin");
  root->AddCommand(NewComputerFsCommand());
  root->SetOut(&out);
  root->SetErr(&err);
  std::vector<std::string> line = {"fs"};
  line.insert(line.end(), words.begin(), words.end());
  return root->Execute(line);
}

/// One call the fake file service received.
struct FsCallRecord {
  std::string method;
  nlohmann::ordered_json params;
};

/// A file service that records every call and answers through `answer` (by default an empty
/// result, as a response without `result`).
class FakeFileService final : public RPCCaller {
 public:
  using Answer =
      std::function<util::Result<std::string>(const std::string&, const nlohmann::ordered_json&)>;

  std::vector<FsCallRecord> calls;
  Answer answer;

  util::Result<std::string> Call(const std::string& method,
                                 const nlohmann::ordered_json& params) override {
    calls.push_back({method, params});
    if (answer) return answer(method, params);
    return std::string();
  }
};

/// A channel's caller that hands every call to a service the test owns, so the channel can be
/// given away and closed while the test still reads what the service received.
struct ForwardingCaller final : RPCCaller {
  explicit ForwardingCaller(RPCCaller& s) : service(s) {}
  util::Result<std::string> Call(const std::string& method,
                                 const nlohmann::ordered_json& params) override {
    return service.Call(method, params);
  }
  RPCCaller& service;
};

/// A signed-in client against a FakePlatform with its computer model, and an fs run's streams with
/// a dial that hands out a FakeFileService and counts opens and closes.
class FsTest : public testing::CleanEnvTest {
 protected:
  void SetUp() override {
    settings::Settings().base_url = platform_.base_url();
    settings::Settings().access_token = "user-token";
    settings::Settings().output_mode = "text";
  }

  FsIo Io() {
    FsIo io;
    io.out = &out_;
    io.err = &err_;
    io.output_mode = settings::Settings().output_mode;
    io.wait = {&clock_, &err_};
    io.dial = [this](const util::Context&, const std::string& id) -> util::Result<FsChannel> {
      dialled_.push_back(id);
      if (dial_error_) return util::Fail(*dial_error_);
      auto caller = std::make_unique<ForwardingCaller>(service_);
      return FsChannel{std::move(caller), [this] { ++closes_; }};
    };
    return io;
  }

  /// The file service's calls of one method.
  std::vector<FsCallRecord> CallsOf(const std::string& method) const {
    std::vector<FsCallRecord> out;
    for (const auto& c : service_.calls) {
      if (c.method == method) out.push_back(c);
    }
    return out;
  }

  testing::FakePlatform platform_;
  testing::FakeComputer computer_{platform_};
  testing::FakeClock clock_;
  FakeFileService service_;
  std::optional<util::Error> dial_error_;
  std::vector<std::string> dialled_;
  int closes_ = 0;
  std::ostringstream out_, err_;
};

}  // namespace veldrin::remote
