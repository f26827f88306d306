/*
 * Tests the task commands from path building up to printed output. The path helpers are checked on
 * their own first and then used to register routes, so a command reaches its reply only if it
 * builds the same path. A command given no instance picks a running one or resumes a stopped one
 * before its own request. List, create and update are given enveloped replies, and list and create
 * print only the data inside, while delete prints the envelope whole.
 */
#include "computer/tasks.h"

#include <gtest/gtest.h>

#include "computer_fixture.h"
#include "instances/names.h"

namespace veldrin::computer {
namespace {

using testing::FakeReply;

// A segment is replaced only when it has a slash on both sides. Adjacent repeats share the slash
// between them, so once the first is replaced the second no longer has one of its own to match.
TEST(RewriteTaskPath, ReplacesInnerSegmentsLeftToRight) {
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"/v1/computer/instances/a/tasks", "/v1/computer/machines/a/tasks"},
      {"/x/instances", "/x/instances"},                        // the end segment is kept
      {"/instances/instances/a", "/machines/instances/a"},     // adjacent repeats: the first
      {"/instances/a/instances/b", "/machines/a/machines/b"},  // apart: both
      {"/v1/instancesx/a", "/v1/instancesx/a"},                // whole segments only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RewriteTaskPath(c.path), c.want);
  }
}

// Escaping covers the percent sign too: 50% becomes 50%25, so an id cannot be mistaken for an
// escape sequence. A slash or question mark in an id likewise cannot start a new segment or a
// query.
TEST(TaskPaths, IdsStayOneSegmentAndAreNeverRewritten) {
  const struct {
    const char* instance;
    const char* task;
    const char* want;
  } cases[] = {
      {"i-1", "t-1", "/v1/computer/machines/i-1/tasks/t-1"},
      {"a/b", "c?d", "/v1/computer/machines/a%2Fb/tasks/c%3Fd"},
      {"50%", "x y", "/v1/computer/machines/50%25/tasks/x%20y"},
      {"instances", "instances", "/v1/computer/machines/instances/tasks/instances"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(TaskPath(c.instance, c.task), c.want);
  }
  EXPECT_EQ(TaskListPath("a/b"), "/v1/computer/machines/a%2Fb/tasks");
}

TEST_F(ComputerTest, TaskListPrintsOnlyTheData) {
  // The two replies answer the two runs in turn. The first holds only a zero count, the second a
  // field that the output does not know.
  platform_.Route("GET", TaskListPath("i 1"),
                  {FakeReply{200, R"({"code":0,"data":{"summary":{"total":0}}})"},
                   FakeReply{200, R"({"code":0,"data":{"summary":{"active":1,"total":1},)"
                                  R"("tasks":[{"status":"active","id":"t","zz":"dropped"}]}})"}});
  ASSERT_TRUE(Run({"task", "list", "i 1"}));
  // Zero counts are left out, so a total of 0 prints as an empty summary, and the missing task
  // list is not printed at all.
  EXPECT_EQ(out_.str(), "{\n  \"summary\": {}\n}\n");
  out_.str("");
  settings::Settings().output_mode = "table";
  // Table mode changes nothing here: the data still prints as JSON, without the unknown zz field.
  ASSERT_TRUE(Run({"task", "list", "i 1"}));
  EXPECT_EQ(out_.str(), R"({
  "summary": {
    "active": 1,
    "total": 1
  },
  "tasks": [
    {
      "id": "t",
      "status": "active"
    }
  ]
}
)");
  // The raw target keeps the escapes: one segment on the wire.
  EXPECT_EQ(platform_.Requests().back().target, "/v1/computer/machines/i%201/tasks");
}

// With two arguments the first is the instance; a lone argument is the task id, and the instance
// is then the running one from the list.
TEST_F(ComputerTest, TaskDeleteTakesOneArgumentAsTheTaskId) {
  computer_.AddInstance("run-1", "RUNNING");
  platform_.Route("DELETE", TaskPath("run-1", "t/1"),
                  {FakeReply{200, R"({"code":0,"data":{"deleted":true},"message":"ok"})"}});
  ASSERT_TRUE(Run({"task", "delete", "t/1"}));
  EXPECT_EQ(out_.str(),
            "{\n  \"code\": 0,\n  \"data\": {\n    \"deleted\": true\n  },\n  \"message\": "
            "\"ok\"\n}\n");
  EXPECT_EQ(Sent("DELETE").size(), 1u);
}

TEST_F(ComputerTest, TaskFailuresAreExplainedByTheInstanceState) {
  computer_.AddInstance("s-1", "STOPPED");
  // The refusal alone does not say why, so the command adds the instance's state and the way to
  // resume it, and keeps the API error at the end.
  platform_.Route("DELETE", TaskPath("s-1", "t"), {FakeReply{409, "busy"}});
  auto st = Run({"task", "delete", "s-1", "t"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "delete task: instance s-1 is not running (state STOPPED); resume it with `veldrin "
            "computer resume s-1`: API error (status 409): busy");
  // No instance of this name exists, so there is no state to explain the failure with and the
  // plain API error remains.
  auto list = Run({"task", "list", "unknown"});
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Text(), R"(list tasks: API error (status 404): {"message":"no route"})");
}

TEST_F(ComputerTest, TaskCreateBodies) {
  // One reply serves the three creates, as the last reply of a route is repeated.
  platform_.Route("POST", TaskListPath("i-1"),
                  {FakeReply{200, R"({"code":0,"data":{"id":"t-1","name":"n"},"message":"x"})"}});
  // Empty values are treated in two ways: the four required flags are sent as empty strings, while
  // an empty status or description is left out. The group folder and chat id fall back to main
  // when not given.
  const struct {
    std::vector<std::string> flags;
    const char* body;
  } cases[] = {
      {{"--name", "n", "--prompt", "p", "--schedule-type", "cron", "--schedule-value", "* * * * *"},
       R"({"chat_jid":"main","group_folder":"main","name":"n","prompt":"p",)"
       R"("schedule_type":"cron","schedule_value":"* * * * *"})"},
      {{"--name=", "--prompt=", "--schedule-type=", "--schedule-value=", "--status=",
        "--description="},
       R"({"chat_jid":"main","group_folder":"main","name":"","prompt":"",)"
       R"("schedule_type":"","schedule_value":""})"},
      {{"--name=n", "--prompt=p", "--schedule-type=once", "--schedule-value=now", "--status=paused",
        "--description=d", "--context-mode=isolated", "--group-folder=g", "--chat-id=c"},
       R"({"chat_jid":"c","context_mode":"isolated","description":"d","group_folder":"g",)"
       R"("name":"n","prompt":"p","schedule_type":"once","schedule_value":"now","status":"paused"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    std::vector<std::string> words = {"task", "create", "i-1"};
    words.insert(words.end(), c.flags.begin(), c.flags.end());
    out_.str("");
    ASSERT_TRUE(Run(words));
    EXPECT_EQ(Sent("POST").back().body, c.body);
    EXPECT_EQ(out_.str(), "{\n  \"id\": \"t-1\",\n  \"name\": \"n\"\n}\n");
  }
  // The help shows the flags but the two hidden ones.
  out_.str("");
  ASSERT_TRUE(Run({"task", "create", "--help"}));
  for (const char* shown : {"--name", "--prompt", "--status", "--schedule-type", "--schedule-value",
                            "--description", "--context-mode"}) {
    EXPECT_NE(out_.str().find(shown), std::string::npos) << shown;
  }
  // Hidden from the help only: the last case above passes both flags and finds them in the body.
  EXPECT_EQ(out_.str().find("--group-folder"), std::string::npos);
  EXPECT_EQ(out_.str().find("--chat-id"), std::string::npos);
}

// What counts is that a flag was given, not its value, so --name= sends an empty name and flags
// left out add no key. The keys follow a fixed order and not that of the line: --chat-id is given
// before --prompt but is sent after it.
TEST_F(ComputerTest, TaskUpdateSendsOnlyTheFlagsGiven) {
  computer_.AddInstance("run-1", "RUNNING");
  platform_.Route("PUT", TaskPath("i-1", "t-1"),
                  {FakeReply{200, R"({"code":0,"data":{"id":"t-1","status":"paused"}})"}});
  // A separate route for the running instance, which the last case reaches because it names only
  // the task.
  platform_.Route("PUT", TaskPath("run-1", "t-1"),
                  {FakeReply{200, R"({"code":0,"data":{"id":"t-1"}})"}});
  const struct {
    std::vector<std::string> words;
    const char* body;
  } cases[] = {
      {{"i-1", "t-1", "--status", "paused"}, R"({"status":"paused"})"},
      {{"i-1", "t-1", "--name="}, R"({"name":""})"},
      {{"i-1", "t-1", "--chat-id", "c", "--prompt", "p"}, R"({"prompt":"p","chat_jid":"c"})"},
      {{"t-1", "--status", "active"}, R"({"status":"active"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::vector<std::string> words = {"task", "update"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    ASSERT_TRUE(Run(words));
    EXPECT_EQ(Sent("PUT").back().body, c.body);
  }
  EXPECT_EQ(Sent("PUT").back().path, TaskPath("run-1", "t-1"));
  // The count taken before the run shows that an update without flags is refused before a PUT goes
  // out.
  const size_t puts = Sent("PUT").size();
  auto nothing = Run({"task", "update", "t-1"});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().Text(), "nothing to update: give at least one flag, such as --status");
  EXPECT_EQ(Sent("PUT").size(), puts);
}

TEST_F(ComputerTest, TaskCommandsWithoutAnInstanceResumeOneFirst) {
  computer_.AddInstance("s-1", "STOPPED");
  computer_.StatesAfterAction("s-1", {"RUNNING"});
  platform_.Route("GET", TaskListPath("s-1"), {FakeReply{200, R"({"data":{}})"}});
  ASSERT_TRUE(Run({"task", "list"}));
  const auto requests = platform_.Requests();
  // Guards the fixed index below. Other requests may come between the resume and the task list, so
  // the latter is looked up from the end.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, std::string(instances::kInstancePrefix) + "s-1/resume");
  EXPECT_EQ(requests.back().path, TaskListPath("s-1"));
  // The reply's data was empty, yet a summary object is still printed.
  EXPECT_EQ(out_.str(), "{\n  \"summary\": {}\n}\n");
}

}  // namespace
}  // namespace veldrin::computer
