#include "instances/calls.h"

#include <gtest/gtest.h>

#include <sstream>

#include "instances/names.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_clock.h"
#include "support/fake_computer.h"
#include "support/fake_platform.h"

namespace veldrin::instances {
namespace {

using std::chrono::seconds;
using testing::FakeClock;
using testing::FakeComputer;
using testing::FakePlatform;
using testing::FakeReply;

class InstancesTest : public testing::CleanEnvTest {
 protected:
  void SetUp() override {
    settings::Settings().base_url = platform_.base_url();
    settings::Settings().access_token = "user-token";
  }
  WaitEnv Env() { return {&clock_, &err_}; }
  size_t Posts() const {
    size_t n = 0;
    for (const auto& r : platform_.Requests()) n += r.method == "POST" ? 1 : 0;
    return n;
  }
  FakePlatform platform_;
  FakeComputer computer_{platform_};
  FakeClock clock_;
  std::ostringstream err_;
};

TEST_F(InstancesTest, RecordsPrintInDeclarationOrderWithTheirEmptyRules) {
  Envelope<Instance> env;
  ASSERT_TRUE(DecodeEnvelope(
      R"({"data":{"state":"RUNNING","zzz":1,"id":"i-1","name":"","plan_state":{"b":1,"a":2}}})",
      env));
  EXPECT_EQ(EncodeEnvelope(env).dump(),
            R"({"code":0,"data":{"break_change_available":false,"id":"i-1",)"
            R"("plan_state":{"b":1,"a":2},"state":"RUNNING","upgradeable":false},"message":""})");
  Envelope<InstanceList> list;
  ASSERT_TRUE(DecodeEnvelope(R"({"code":7,"message":"m","data":{"instances":[]}})", list));
  EXPECT_EQ(EncodeEnvelope(list).dump(), R"({"code":7,"data":{},"message":"m"})");
}

TEST_F(InstancesTest, StrictRecordsRefuseAWrongCodeOrState) {
  const char* bodies[] = {
      R"({"code":"0","data":{}})",
      R"({"code":0,"data":{"instances":[{"id":"a","state":{"state":"RUNNING"}}]}})",
      R"({"code":0,"data":{"instances":[{"id":"a","upgradeable":"yes"}]}})",
      R"([1])",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    Envelope<InstanceList> env;
    EXPECT_FALSE(DecodeEnvelope(body, env));
  }
}

TEST_F(InstancesTest, SummariesSkipInstancesWithoutIdAndStateLookupHidesFailures) {
  FakePlatform plain;  // no model: scripted replies only
  settings::Settings().base_url = plain.base_url();
  plain.Route("GET", kInstancesPath,
              {FakeReply{200, R"({"code":0,"data":{"instances":[)"
                              R"({"state":"RUNNING"},{"id":"a",)"
                              R"("state":"stopped","eipAddress":"e"}]}})"},
               FakeReply{200, R"({"code":0,"data":{}})"}, FakeReply{200, R"({"code":"x"})"}});
  auto first = ListInstanceSummaries(util::Context());
  ASSERT_TRUE(first) << first.error().Text();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].id, "a");
  EXPECT_EQ((*first)[0].state, "stopped");
  EXPECT_EQ((*first)[0].eip_address, "e");
  auto none = ListInstanceSummaries(util::Context());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(ListInstanceSummaries(util::Context()));

  plain.Route("GET", std::string(kInstancePrefix) + "a%2Fb",
              {FakeReply{200, R"({"data":{"state":"Up"}})"}});
  EXPECT_EQ(GetInstanceState(util::Context(), "a/b"), "Up");
  EXPECT_EQ(GetInstanceState(util::Context(), "unknown"), "");
  plain.Route("GET", std::string(kInstancePrefix) + "obj",
              {FakeReply{200, R"({"data":{"state":{"state":"RUNNING"}}})"}});
  EXPECT_EQ(GetInstanceState(util::Context(), "obj"), "");
}

TEST_F(InstancesTest, ChannelTicketIsAskedAnewAndMustNotBeEmpty) {
  FakePlatform plain;
  settings::Settings().base_url = plain.base_url();
  plain.Route(
      "POST", kChannelTicketPath,
      {FakeReply{200, R"({"code":5,"data":{"ticket":"t-1"}})"},
       FakeReply{200, R"({"code":0,"data":{"ticket":"t-2","expires_in":0}})"},
       FakeReply{200, R"({"code":0,"data":{"expires_in":60}})"}, FakeReply{401, "expired"}});
  EXPECT_EQ(RequestChannelTicket(util::Context()).value_or(""), "t-1");
  EXPECT_EQ(RequestChannelTicket(util::Context()).value_or(""), "t-2");
  auto empty = RequestChannelTicket(util::Context());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "the platform gave no channel ticket");
  auto refused = RequestChannelTicket(util::Context());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "request channel ticket: API error (status 401): expired");
  EXPECT_EQ(plain.Count("POST", kChannelTicketPath), 4u);
}

TEST_F(InstancesTest, StateWordsMatchInAnyLetterCase) {
  const struct {
    const char* state;
    bool running;
    bool resumable;
  } cases[] = {
      {"RUNNING", true, false},   {"active", true, false}, {"stopped", true && false, true},
      {"Suspended", false, true}, {"", false, false},      {"PENDING", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(IsRunningState(c.state), c.running);
    EXPECT_EQ(InstanceStateMatches(c.state), c.resumable);
  }
}

TEST_F(InstancesTest, RequireInstanceRunningExplainsByTheState) {
  computer_.AddInstance("stopped-1", "STOPPED");
  computer_.AddInstance("odd", "DELETING");
  computer_.AddInstance("up", "running");
  const util::Error cause("API error (status 409): busy");
  const struct {
    const char* id;
    const char* text;
  } cases[] = {
      {"stopped-1",
       "instance stopped-1 is not running (state STOPPED); resume it with `veldrin computer "
       "resume stopped-1`: API error (status 409): busy"},
      {"odd", "instance odd is in an unexpected state (DELETING): API error (status 409): busy"},
      {"up", "API error (status 409): busy"},
      {"unknown", "API error (status 409): busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(RequireInstanceRunning(util::Context(), c.id, cause).Text(), c.text);
  }
}

TEST_F(InstancesTest, WebSocketURLFallsBackToTextAndSortsTheQuery) {
  const struct {
    const char* base;
    std::map<std::string, std::vector<std::string>> query;
    const char* url;
  } cases[] = {
      {"https://api.example.test/v1", {}, "wss://api.example.test/ws/x"},
      {"http://127.0.0.1:8080",
       {{"b", {"2"}}, {"a", {"1 2", "&"}}},
       "ws://127.0.0.1:8080/ws/x?a=1+2&a=%26&b=2"},
      {"https://bad host", {}, "wss://bad host/ws/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    settings::Settings().base_url = c.base;
    EXPECT_EQ(InstanceWSURL("/ws/x", c.query), c.url);
  }
}

TEST_F(InstancesTest, ListInstancesReadsBothShapesAndRefusesMembersOfTheWrongType) {
  const struct {
    const char* name;
    const char* body;
    std::vector<std::pair<std::string, std::string>> want;
    const char* error = nullptr;  // the decode fails with these words
  } cases[] = {
      {"data", R"({"data":{"instances":[{"id":"a","state":"RUNNING"}]}})", {{"a", "RUNNING"}}},
      {"top level", R"({"instances":[{"id":"b","state":"STOPPED"}]})", {{"b", "STOPPED"}}},
      {"data wins", R"({"data":{"instances":[{"id":"a"}]},"instances":[{"id":"b"}]})", {{"a", ""}}},
      {"empty data list", R"({"data":{"instances":[]},"instances":[{"id":"b"}]})", {{"b", ""}}},
      {"instance_id",
       R"({"instances":[{"id":"","instance_id":"c"},{"state":"RUNNING"}]})",
       {{"c", ""}}},
      {"object state",
       R"({"instances":[{"id":"d","state":{"state":"running","x":"y"}}]})",
       {{"d", "running"}}},
      {"non-string member",
       R"({"instances":[{"id":"e","state":{"state":"RUNNING","n":1}}]})",
       {{"e", ""}}},
      {"number state", R"({"instances":[{"id":"f","state":3}]})", {{"f", ""}}},
      {"null members read as absent",
       R"({"data":null,"instances":[{"id":"g","instance_id":null,"state":null},null]})",
       {{"g", ""}}},
      {"a null reply lists nothing", "null", {}},
      {"a number id",
       R"({"data":{"instances":[{"id":5,"instance_id":"i-1","state":"RUNNING"}]}})",
       {},
       "decode API reply: member \"id\" is not a text"},
      {"a number instance_id",
       R"({"instances":[{"id":"","instance_id":7}]})",
       {},
       "decode API reply: member \"instance_id\" is not a text"},
      {"data that is no object",
       R"({"data":"x","instances":[{"id":"a"}]})",
       {},
       "decode API reply: member \"data\" is not an object"},
      {"instances that are no list",
       R"({"instances":{}})",
       {},
       "decode API reply: member \"instances\" is not a list"},
      {"a listed instance that is no object",
       R"({"instances":["a"]})",
       {},
       "decode API reply: instance is not a JSON object"},
      {"a reply that is no object",
       R"(["a"])",
       {},
       "decode API reply: instance list is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform plain;
    settings::Settings().base_url = plain.base_url();
    plain.Route("GET", kInstancesPath, {FakeReply{200, c.body}});
    auto got = ListInstances(util::Context());
    if (c.error != nullptr) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text(), c.error);
      auto ensured = EnsureInstanceRunning(util::Context(), Env());
      ASSERT_FALSE(ensured);
      EXPECT_EQ(ensured.error().Text(), std::string("list instances: ") + c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Text();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& e : *got) pairs.emplace_back(e.id, e.state);
    EXPECT_EQ(pairs, c.want);
  }
}

TEST_F(InstancesTest, EnsureRunningPrefersARunningInstance) {
  computer_.AddInstance("s-1", "STOPPED");
  computer_.AddInstance("r-1", "ACTIVE");
  computer_.AddInstance("r-2", "running");
  auto id = EnsureInstanceRunning(util::Context(), Env());
  ASSERT_TRUE(id) << id.error().Text();
  EXPECT_EQ(*id, "r-1");
  EXPECT_EQ(err_.str(), "2 instances are running; using r-1\n");
  EXPECT_EQ(Posts(), 0u);
  EXPECT_TRUE(clock_.Sleeps().empty());
}

TEST_F(InstancesTest, EnsureRunningResumesTheFirstResumableAndWaits) {
  computer_.ListAtTopLevel(true);
  computer_.AddInstance("pending", "PENDING");
  computer_.AddInstance("s/1", "stopped");
  computer_.AddInstance("s-2", "STOPPED");
  computer_.StatesAfterAction("s/1", {"STARTING", "Running"});
  auto id = EnsureInstanceRunning(util::Context(), Env());
  ASSERT_TRUE(id) << id.error().Text();
  EXPECT_EQ(*id, "s/1");
  EXPECT_EQ(platform_.Count("POST", std::string(kInstancePrefix) + "s%2F1/resume"), 1u);
  EXPECT_EQ(Posts(), 1u);
  EXPECT_EQ(clock_.Sleeps(), (std::vector<util::Duration>{seconds(5), seconds(5)}));
  EXPECT_EQ(err_.str(),
            "No instance is running; resuming s/1...\nInstance s/1: STARTING\nInstance s/1: "
            "Running\nInstance s/1 is running.\n");
}

TEST_F(InstancesTest, EnsureRunningFailures) {
  // No instance at all: the no-instance error, nothing sent.
  auto none = EnsureInstanceRunning(util::Context(), Env());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(),
            "no running or resumable instance; create one with `veldrin computer create`");
  EXPECT_EQ(Posts(), 0u);

  // A resume the platform refuses names the instance.
  FakePlatform plain;
  settings::Settings().base_url = plain.base_url();
  plain.Route("GET", kInstancesPath,
              {FakeReply{200, R"({"instances":[{"id":"x","state":"STOPPED"}]})"}});
  plain.Route("POST", std::string(kInstancePrefix) + "x/resume", {FakeReply{409, "no"}});
  auto refused = EnsureInstanceRunning(util::Context(), Env());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "resume instance x: API error (status 409): no");

  // A list that fails is wrapped.
  plain.Route("GET", kInstancesPath, {FakeReply{403, "denied"}});
  auto list = EnsureInstanceRunning(util::Context(), Env());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Text(), "list instances: API error (status 403): denied");
}

TEST_F(InstancesTest, InstanceWaitReportsFailedPollsAndTimesOutAfter300Seconds) {
  FakePlatform plain;
  settings::Settings().base_url = plain.base_url();
  plain.Route("GET", std::string(kInstancePrefix) + "x",
              {FakeReply{404, "gone"}, FakeReply{200, R"({"state":"STOPPED"})"}});
  auto st = WaitInstanceState(util::Context(), Env(), "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "instance x did not start running within 5m0s");
  EXPECT_TRUE(st.error().Is(util::ErrorKind::kTimeout));
  EXPECT_EQ(plain.Count("GET", std::string(kInstancePrefix) + "x"), 59u);
  EXPECT_EQ(err_.str().substr(0, err_.str().find('\n')),
            "Checking instance x failed: API error (status 404): gone");
  EXPECT_NE(err_.str().find("Instance x: STOPPED\n"), std::string::npos);
}

TEST_F(InstancesTest, AnInstanceReplyOfTheWrongShapeIsAFailedPoll) {
  const struct {
    const char* body;
    const char* line;
  } cases[] = {
      {R"({"data":"x","state":"RUNNING"})",
       "Checking instance x failed: decode API reply: member \"data\" is not an object\n"},
      {R"({"data":{"id":5,"state":"RUNNING"}})",
       "Checking instance x failed: decode API reply: member \"id\" is not a text\n"},
      {R"(["RUNNING"])",
       "Checking instance x failed: decode API reply: instance reply is not a JSON object\n"},
      // Only the state is lenient: one of another shape reads as empty.
      {R"({"data":{"id":"x","state":7}})", "Instance x: \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    FakePlatform plain;
    settings::Settings().base_url = plain.base_url();
    plain.Route("GET", std::string(kInstancePrefix) + "x",
                {FakeReply{200, c.body}, FakeReply{200, R"({"data":{"state":"RUNNING"}})"}});
    err_.str("");
    ASSERT_TRUE(WaitInstanceState(util::Context(), Env(), "x"));
    EXPECT_EQ(err_.str(), std::string(c.line) + "Instance x: RUNNING\nInstance x is running.\n");
  }
}

TEST_F(InstancesTest, OperationWaitEndsOnItsWordsInAnyCase) {
  const struct {
    const char* name;
    std::vector<FakeReply> replies;
    util::Duration limit;
    const char* error;  // empty: success
    size_t polls;
  } cases[] = {
      {"done in capitals",
       {FakeReply{200, R"({"data":{"id":"op","status":"DONE"}})"}},
       seconds(0),
       "",
       1},
      {"empty data status ignores the top level",
       {FakeReply{200, R"({"status":"done","data":{"id":"op","status":""}})"},
        FakeReply{200, R"({"data":{"status":"Success","result":{"k":1}}})"}},
       seconds(0),
       "",
       2},
      {"top level without data",
       {FakeReply{404, "x"}, FakeReply{200, R"({"id":"op","status":"succeeded"})"}},
       seconds(0),
       "",
       2},
      {"a null reply has no status yet",
       {FakeReply{200, "null"}, FakeReply{200, R"({"status":"done"})"}},
       seconds(0),
       "",
       2},
      {"failed without error text",
       {FakeReply{200, R"({"data":{"status":"FAILED"}})"}},
       seconds(0),
       "operation op failed: no reason given",
       1},
      {"error with its text",
       {FakeReply{200, R"({"data":{"status":"error","error":"disk full"}})"}},
       seconds(0),
       "operation op failed: disk full",
       1},
      {"limit 0 means 600 s",
       {FakeReply{200, R"({"data":{"status":"running"}})"}},
       seconds(0),
       "operation op did not finish within 10m0s",
       199},
      {"a limit of 90 s",
       {FakeReply{200, R"({"data":{"status":"running"}})"}},
       seconds(90),
       "operation op did not finish within 1m30s",
       29},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform plain;
    settings::Settings().base_url = plain.base_url();
    plain.Route("GET", std::string(kOperationPrefix) + "op", c.replies);
    Operation failed;
    auto got = WaitOperation(util::Context(), Env(), "op", c.limit, &failed);
    EXPECT_EQ(plain.Count("GET", std::string(kOperationPrefix) + "op"), c.polls);
    if (*c.error == '\0') {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_FALSE(got->status.empty());
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text(), c.error);
      if (c.polls == 1) {
        EXPECT_FALSE(failed.status.empty());
      }
    }
  }
}

TEST_F(InstancesTest, ANullOperationReplyReadsAsAnEmptyStatus) {
  FakePlatform plain;
  settings::Settings().base_url = plain.base_url();
  plain.Route("GET", std::string(kOperationPrefix) + "op",
              {FakeReply{200, "null"}, FakeReply{200, R"({"data":"x"})"},
               FakeReply{200, R"({"status":"done"})"}});
  auto got = WaitOperation(util::Context(), Env(), "op", seconds(0));
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(err_.str(),
            "Operation op: \n"
            "Checking operation op failed: decode API reply: operation is not a JSON object\n"
            "Operation op: done\n");
}

}  // namespace
}  // namespace veldrin::instances
