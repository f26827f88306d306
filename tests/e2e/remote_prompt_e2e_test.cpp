// `computer prompt` and `computer chat` as a user meets them: the real binary against the platform
// model, whose instance runs a scripted coding agent.
#include <gtest/gtest.h>

#include <fstream>

#include "remote/acp_names.h"
#include "support/fake_computer.h"
#include "support/fake_instance_channel.h"
#include "support/fake_platform.h"
#include "support/fake_storage.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace veldrin {
namespace {

using nlohmann::json;
using testing::FakeInstanceChannel;
using Texts = std::vector<std::string>;
namespace acp = remote::acp;

std::string Chunk(const std::string& text, bool history) {
  json update = {{"sessionUpdate", acp::kMessageKind}, {"content", {{"text", text}}}};
  if (history) update["isHistory"] = true;
  return FakeInstanceChannel::Notification(acp::kUpdateMethod,
                                           {{"sessionId", "s-7"}, {"update", update}});
}

class RemotePromptE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    computer_.AddInstance("i-1", "RUNNING");
    channel_.AddInstance("i-1");
    channel_.Answer(acp::kInitializeMethod, json::object());
    channel_.Answer(acp::kNewSessionMethod, {{"sessionId", "s-new"}});
    channel_.Handle(acp::kLoadSessionMethod, [](const json& m) {
      return Texts{Chunk("Before. ", true), FakeInstanceChannel::Result(m["id"], nullptr)};
    });
    channel_.Handle(acp::kPromptMethod, [](const json& m) {
      return Texts{Chunk("Hi", false), FakeInstanceChannel::Result(m["id"], json::object())};
    });
  }
  testing::RunResult Run(const std::vector<std::string>& args) {
    return testing::RunProgram(
        testing::VeldrinBinary(), args,
        testing::SignedInRunOptions(home_.path(), platform_.base_url(), "COMPUTER"));
  }
  json LastParams(const std::string& method) const {
    json params;
    for (const json& m : channel_.Messages()) {
      if (m.value("method", "") == method) params = m["params"];
    }
    return params;
  }
  testing::TempDir home_;
  testing::FakePlatform platform_;
  testing::FakeComputer computer_{platform_};
  testing::FakeStorage storage_{platform_};
  testing::FakeInstanceChannel channel_{platform_};
};

TEST_F(RemotePromptE2E, ChatReplaysTheNamedSessionAndSendsTheFile) {
  const std::string file = home_.Join("notes.txt");
  std::ofstream(file) << "remember";
  const testing::RunResult r = Run(
      {"computer", "chat", "i-1", "--prompt", "go on", "--session", "s-7", "--replay", "-f", file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Before. Hi");
  EXPECT_EQ(LastParams(acp::kLoadSessionMethod)["sessionId"], "s-7");
  const json prompt = LastParams(acp::kPromptMethod);
  EXPECT_EQ(prompt["sessionId"], "s-7");
  ASSERT_EQ(prompt["prompt"].size(), 2u);
  EXPECT_EQ(prompt["prompt"][0]["name"], "notes.txt");
  EXPECT_EQ(prompt["prompt"][1]["text"], "go on");
  EXPECT_NE(r.err.find("Agent session s-7 continued."), std::string::npos) << r.err;
}

TEST_F(RemotePromptE2E, PromptNeedsTheFlagAndSomethingToSend) {
  const struct {
    Texts args;
    std::string err_line;
  } cases[] = {
      {{"computer", "prompt", "i-1"}, "Error: required flag(s) \"prompt\" not set\n"},
      {{"computer", "prompt", "i-1", "--prompt", ""},
       "Error: nothing to send: give a prompt text or a file\n"},
      {{"computer", "prompt", "i-1", "i-2", "--prompt", "x"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    const testing::RunResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    if (!c.err_line.empty()) {
      ASSERT_GE(r.err.size(), c.err_line.size()) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - c.err_line.size()), c.err_line) << r.err;
    }
  }
}

}  // namespace
}  // namespace veldrin
