/*
 * Runs whole fs command lines against the fake platform's instance channel, so parsing, dialling,
 * JSON-RPC framing and closing are covered together. Replies are registered per method on
 * `channel_` before the command runs, and the messages the instance received are read back through
 * Requests(). The last test leaves the command tree out and uses the dialled client through the
 * RPCCaller interface.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "channel_fixture.h"
#include "fs_fixture.h"
#include "remote/fs_cmd.h"
#include "remote/fs_names.h"
#include "remote/rpc_caller.h"
#include "support/fake_computer.h"
#include "support/temp_dir.h"

namespace veldrin::remote {
namespace {

namespace names = fs_names;
using Json = nlohmann::json;
using testing::FakeInstanceChannel;
using ::testing::StartsWith;

// The fs commands through the tree, against the platform's instance channel.
class FsChannelTest : public ChannelTest {
 protected:
  util::Status Run(const std::vector<std::string>& words) {
    return RunFsTree(root_, out_, err_, words);
  }

  // The JSON-RPC requests the instance received, without the heartbeat.
  std::vector<Json> Requests() const {
    // A JSON-RPC notification carries no id, so testing for the member keeps the requests and
    // drops the rest.
    std::vector<Json> out;
    for (const Json& m : channel_.Messages()) {
      if (m.contains("id")) out.push_back(m);
    }
    return out;
  }

  // Built on `platform_` from the base class, which is constructed before the members here.
  testing::FakeComputer computer_{platform_};
  std::unique_ptr<cli::Command> root_;
  std::ostringstream out_, err_;
};

TEST_F(FsChannelTest, AOneCallCommandJoinsFsCallsPrintsAndCloses) {
  settings::Settings().output_mode = "json";
  // Json is the key-sorting type in this file, so the reply leaves with isDir before size, which
  // is the order expected in the output below.
  channel_.Answer(names::kStat, Json{{"size", 3}, {"isDir", false}});
  ASSERT_TRUE(Run({"stat", "inst-1", "/etc/hosts"})) << err_.str();
  EXPECT_EQ(out_.str(), "{\n  \"isDir\": false,\n  \"size\": 3\n}\n");
  EXPECT_EQ(channel_.Joins(), (std::vector<std::string>{"fs"}));
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (Json{{"jsonrpc", "2.0"},
                               {"id", 1},
                               {"method", "fs/stat"},
                               {"params", {{"path", "/etc/hosts"}}}}));
  // The platform learns of the close on its own side of the connection, so the test waits for the
  // count of open channels to reach zero before it looks at the last frame.
  ASSERT_TRUE(platform_.WaitForOpenChannels(0));
  EXPECT_TRUE(platform_.ChannelFrames().back().close);
}

// A lone 0xE9 or 0xFF byte is not valid UTF-8, and JSON text has to be. Each such byte turns into
// U+FFFD, the bytes EF BF BD, while the text around it stays: "\xff!" arrives as the replacement
// character and then "!".
TEST_F(FsChannelTest, TextThatIsNotUtf8GoesOutWithReplacementCharacters) {
  const struct {
    std::vector<std::string> words;
    const char* method;
    Json params;
  } cases[] = {
      {{"stat", "inst-1", "caf\xe9"}, "fs/stat", {{"path", "caf\xef\xbf\xbd"}}},
      {{"write", "inst-1", "/t\xe9", "--content", "\xff!"},
       "fs/write",
       {{"path", "/t\xef\xbf\xbd"},
        {"content", "\xef\xbf\xbd!"},
        {"encoding", "utf-8"},
        {"createParents", false},
        {"append", false}}},
  };
  channel_.Answer(names::kStat, Json::object());
  channel_.Answer(names::kWrite, Json{{"bytes", 1}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Requests pile up on the one channel over the cases, so each case is measured against the
    // count before it.
    const size_t before = Requests().size();
    ASSERT_TRUE(Run(c.words)) << err_.str();
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back()["method"], c.method);
    EXPECT_EQ(requests.back()["params"], c.params);
  }
}

TEST_F(FsChannelTest, AServiceErrorFailsTheCommandAndStillCloses) {
  channel_.Handle(names::kStat, [](const Json& message) {
    return std::vector<std::string>{
        FakeInstanceChannel::Error(message["id"], -32000, "no such file or directory")};
  });
  auto status = Run({"stat", "inst-1", "/nope"});
  ASSERT_FALSE(status);
  // The text is built from outside in: what the command was doing, the method, then the service's
  // message. The code -32000 does not appear.
  EXPECT_EQ(status.error().Text(), "look up the path: fs/stat: no such file or directory");
  EXPECT_EQ(out_.str(), "");
  ASSERT_TRUE(platform_.WaitForOpenChannels(0));
  EXPECT_TRUE(platform_.ChannelFrames().back().close);
}

TEST_F(FsChannelTest, AResponseWithoutResultPrintsNull) {
  settings::Settings().output_mode = "json";
  channel_.Handle(names::kMove, [](const Json& message) {
    // The reply matches the request by id but has neither result nor error, which counts as
    // success with an absent result.
    return std::vector<std::string>{Json{{"jsonrpc", "2.0"}, {"id", message["id"]}}.dump()};
  });
  ASSERT_TRUE(Run({"move", "inst-1", "/a", "/b"})) << err_.str();
  EXPECT_EQ(out_.str(), "null\n");
  EXPECT_EQ(Requests().at(0)["params"], (Json{{"path", "/a"}, {"newPath", "/b"}}));
}

// 2500 bytes in chunks of 1024 make writes of 1024, 1024 and 452 bytes, and the rename is the
// fourth request.
TEST_F(FsChannelTest, AChunkedAtomicWriteTakesOneCallPerChunkThenTheRename) {
  testing::TempDir dir;
  const std::string local = dir.WriteFile("local", std::string(2500, 'z'));
  channel_.Answer(names::kWrite, Json::object());
  channel_.Answer(names::kRename, Json::object());
  ASSERT_TRUE(Run({"write", "inst-1", "/home/u/z", "--file", local, "--chunk-size", "1024"}))
      << err_.str();
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i]["id"], i + 1);
    EXPECT_EQ(requests[i]["method"], "fs/write");
    // The first write starts the temporary file and the later ones must append, or each would
    // replace the chunk before it.
    EXPECT_EQ(requests[i]["params"]["append"], i > 0);
    EXPECT_THAT(requests[i]["params"]["path"].get<std::string>(),
                StartsWith("/home/u/z.veldrin-tmp-"));
  }
  EXPECT_EQ(requests[3]["method"], "fs/rename");
  EXPECT_EQ(requests[3]["params"]["newPath"], "/home/u/z");
  EXPECT_EQ(err_.str(), "Wrote 2500 bytes to /home/u/z\n");
}

TEST_F(FsChannelTest, AStoppedInstanceThatCannotBeReachedIsNamedAsNotRunning) {
  computer_.AddInstance("i-stop", "STOPPED");
  auto status = Run({"list", "i-stop", "/"});
  ASSERT_FALSE(status);
  // Only the start is compared, because the underlying connection error follows the last colon.
  EXPECT_THAT(status.error().Text(),
              StartsWith("connect to list the folder: instance i-stop is not running (state "
                         "STOPPED); resume it with `veldrin computer resume i-stop`: "));
  EXPECT_TRUE(channel_.Joins().empty());
}

TEST_F(FsChannelTest, TheClientRefPassesCallsAndFailuresUnchanged) {
  channel_.Answer(names::kStat, Json{{"size", 1}});
  channel_.Handle(names::kList, [](const Json& message) {
    return std::vector<std::string>{FakeInstanceChannel::Error(message["id"], 1, "denied")};
  });
  auto client = DialInstanceChannel({}, "inst-1");
  ASSERT_TRUE(client) << client.error().Text();
  RPCClientRef ref(**client);
  RPCCaller& caller = ref;
  auto ok = caller.Call(names::kStat, {{"path", "/x"}});
  ASSERT_TRUE(ok) << ok.error().Text();
  // Call hands back the result as raw JSON text, so it is parsed before it is compared.
  EXPECT_EQ(Json::parse(*ok), (Json{{"size", 1}}));
  auto failed = caller.Call(names::kList, {{"path", "/x"}});
  ASSERT_FALSE(failed);
  // The method prefix is already there without any command around the call, so the commands add
  // only their own context in front.
  EXPECT_EQ(failed.error().Text(), "fs/list: denied");
  (*client)->Close();
}

}  // namespace
}  // namespace veldrin::remote
