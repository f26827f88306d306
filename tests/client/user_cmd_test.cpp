#include "client/user_cmd.h"

#include <gtest/gtest.h>

#include <sstream>

#include "client_fixture.h"
#include "support/fake_platform.h"

namespace veldrin::client {
namespace {

using testing::FakePlatform;
using testing::FakeReply;

class UserCmdTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    settings::Settings().base_url = platform_.base_url();
    settings::Settings().access_token = "user-token";
  }
  FakePlatform platform_;
  std::ostringstream out_, err_;
};

TEST_F(UserCmdTest, PrintsEachReplyAsItCameInTheOutputMode) {
  const std::string reply = R"({"z":1.0,"a":{"nested":[]}})";
  platform_.Route("GET", kUserMePath, {FakeReply{200, reply}});
  platform_.Route("GET", kUserBalancePath, {FakeReply{200, reply}});
  platform_.Route("GET", kUserWalletsPath, {FakeReply{200, R"([{"id":"w1"},{"id":"w2"}])"}});
  const struct {
    const char* name;
    util::Status (*run)(const util::Context&, std::ostream&, std::ostream&);
    const char* mode;
    const char* out;
  } cases[] = {
      {"me", RunUserMe, "text", "{\n  \"z\": 1.0,\n  \"a\": {\n    \"nested\": []\n  }\n}\n"},
      {"balance", RunUserBalance, "table",
       "{\n  \"z\": 1.0,\n  \"a\": {\n    \"nested\": []\n  }\n}\n"},
      {"wallets", RunUserWallets, "jsonl", "[{\"id\":\"w1\"},{\"id\":\"w2\"}]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    settings::Settings().output_mode = c.mode;
    ASSERT_TRUE(c.run(util::Context(), out, err));
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_EQ(platform_.Requests().back().Header("Authorization"), "Bearer user-token");
}

TEST_F(UserCmdTest, FailuresCarryTheContextAndPrintNothing) {
  platform_.Route("GET", kUserMePath, {FakeReply{404, R"({"message":"no such user"})"}});
  auto st = RunUserMe(util::Context(), out_, err_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), R"(get user: API error (status 404): {"message":"no such user"})");
  settings::Settings().access_token = "";
  const size_t sent = platform_.Requests().size();
  auto no_login = RunUserBalance(util::Context(), out_, err_);
  ASSERT_FALSE(no_login);
  EXPECT_EQ(no_login.error().Text(), "get balance: not signed in: run `veldrin login` first");
  EXPECT_EQ(platform_.Requests().size(), sent);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(UserCmdTest, GroupHoldsTheThreeAccountCommands) {
  auto user = NewUserCommand();
  EXPECT_EQ(user->Name(), "user");
  EXPECT_FALSE(user->Runnable());
  std::vector<std::string> names;
  for (const auto* c : user->Commands()) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"balance", "me", "wallets"}));
}

TEST_F(UserCmdTest, WordsAfterASubcommandAreIgnored) {
  platform_.Route("GET", kUserMePath, {FakeReply{200, R"({"id":"u1"})"}});
  platform_.Route("GET", kUserWalletsPath, {FakeReply{200, "[]"}});
  const struct {
    std::vector<std::string> words;
    const char* path;
  } cases[] = {
      {{"me"}, kUserMePath},
      {{"me", "extra"}, kUserMePath},
      {{"wallets", "a", "b"}, kUserWalletsPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    auto user = NewUserCommand();
    std::ostringstream out, err;
    user->SetOut(&out);
    user->SetErr(&err);
    auto st = user->Execute(c.words);
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(platform_.Requests().back().target, c.path);
    EXPECT_NE(out.str(), "");
  }
}

}  // namespace
}  // namespace veldrin::client
