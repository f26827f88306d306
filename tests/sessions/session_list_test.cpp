#include "sessions/session_list.h"

#include <gtest/gtest.h>

#include <limits>

#include "session_fixture.h"
#include "sessions/names.h"
#include "sessions/records.h"

namespace veldrin::sessions {
namespace {

TEST_F(SessionTest, ReadCommandsSendTheirTargets) {
  struct Case {
    std::vector<std::string> words;
    std::string target;
  };
  const Case cases[] = {
      {{"list"}, "/v1/sessions?limit=20&offset=0"},
      {{"list", "--limit", "0", "--offset", "-5"}, "/v1/sessions?limit=0&offset=-5"},
      {{"list", "--status", "a b&c"}, "/v1/sessions?limit=20&offset=0&status=a+b%26c"},
      {{"list", "--instance", "i/1"}, "/v1/sessions?limit=20&offset=0&compute_instance_id=i%2F1"},
      {{"list", "--instance", "i", "--status", "s", "--agent", "a"},
       "/v1/sessions?limit=20&offset=0&status=s&agent_id=a&compute_instance_id=i"},
      {{"get", "a/b c"}, "/v1/sessions/a%2Fb%20c"},
      {{"events", "a/b"}, "/v1/sessions/a%2Fb/events?limit=100&offset=0"},
      {{"events", "s1", "--since", "2026-01-01 10:00", "--type", "text"},
       "/v1/sessions/s1/events?limit=100&offset=0&event_type=text&since=2026-01-01+10%3A00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    (void)Run(c.words);
    ASSERT_FALSE(platform_.Requests().empty());
    EXPECT_EQ(platform_.Requests().back().target, c.target);
  }
}

TEST_F(SessionTest, AnEmptyReplyPrintsNullItemsAndZeros) {
  platform_.Route("GET", "/v1/sessions", {{200, ""}});
  ASSERT_TRUE(Run({"list"}));
  EXPECT_EQ(out_.str(),
            "{\n  \"items\": null,\n  \"total\": 0,\n  \"offset\": 0,\n  \"limit\": 0\n}\n");
}

// The items are generic objects: every member is kept, with their keys sorted, at every depth.
TEST_F(SessionTest, ListKeepsEveryMemberOfItsItems) {
  platform_.Route(
      "GET", "/v1/sessions",
      {{200,
        R"({"items":[{"id":"s1","zeta":1,"alpha":[true],"nested":{"b":1,"a":2}}],"total":7})"}});
  settings::Settings().output_mode = "jsonl";
  ASSERT_TRUE(Run({"list"}));
  EXPECT_EQ(
      out_.str(),
      R"({"items":[{"alpha":[true],"id":"s1","nested":{"a":2,"b":1},"zeta":1}],"total":7,"offset":0,"limit":0})"
      "\n");
}

// A record is no generic object: "table" prints it as indented JSON, "jsonl" as one line.
TEST_F(SessionTest, GetPrintsTheRecordInEachOutputMode) {
  platform_.Route("GET", "/v1/sessions/s1", {{200, R"({"id":"s1","sandbox_status":""})"}});
  struct Case {
    const char* mode;
    std::string out;
  };
  const Case cases[] = {
      {"table",
       "{\n  \"id\": \"s1\",\n  \"user_id\": \"\",\n  \"agent_id\": \"\",\n  \"name\": \"\",\n  "
       "\"sandbox_status\": \"\"\n}\n"},
      {"jsonl", R"({"id":"s1","user_id":"","agent_id":"","name":"","sandbox_status":""})"
                "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    settings::Settings().output_mode = c.mode;
    out_.str("");
    ASSERT_TRUE(Run({"get", "s1"}));
    EXPECT_EQ(out_.str(), c.out);
  }
}

TEST_F(SessionTest, ReadFailuresCarryTheirContext) {
  struct Case {
    std::vector<std::string> words;
    std::string path;
    std::string body;
    std::string prefix;
  };
  const Case cases[] = {
      {{"list"}, "/v1/sessions", R"({"items":[1]})", "list sessions: "},
      {{"list"}, "/v1/sessions", R"({"items":{}})", "list sessions: "},
      {{"list"}, "/v1/sessions", R"({"total":7.5})", "list sessions: "},
      {{"list"}, "/v1/sessions", R"({"total":9223372036854775808})", "list sessions: "},
      {{"events", "s1"}, "/v1/sessions/s1/events", R"({"items":["x"]})", "list session events: "},
      {{"get", "s1"}, "/v1/sessions/s1", R"({"sandbox_status":3})", "get session: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    platform_.Route("GET", c.path, {{200, c.body}});
    out_.str("");
    const util::Status st = Run(c.words);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text().rfind(c.prefix, 0), 0u) << st.error().Text();
    EXPECT_EQ(out_.str(), "");
  }
}

TEST(SessionRecord, OptionalTextsKeepAbsentNullAndEmptyApart) {
  SessionRecord record;
  ASSERT_TRUE(DecodeSession(
      R"({"id":"s1","sandbox_status":null,"status_info":"","extra_data":{},"created_at":"2026-01-01T00:00:00.5+01:00","unknown":1})",
      record));
  EXPECT_EQ(
      EncodeSession(record).dump(),
      R"({"id":"s1","user_id":"","agent_id":"","name":"","status_info":"","created_at":"2026-01-01T00:00:00.5+01:00"})");
  // The extra data is a generic object: its keys are sorted.
  ASSERT_TRUE(
      DecodeSession(R"({"extra_data":{"k":[1],"b":{"y":1,"x":2}},"end_time":"x"})", record));
  EXPECT_EQ(
      EncodeSession(record).dump(),
      R"({"id":"s1","user_id":"","agent_id":"","name":"","status_info":"","extra_data":{"b":{"x":2,"y":1},"k":[1]},"created_at":"2026-01-01T00:00:00.5+01:00","end_time":"x"})");
}

TEST(ListPage, CountsSpanTheSigned64BitRange) {
  ListPage page;
  ASSERT_TRUE(
      DecodePage(R"({"total":9223372036854775807,"offset":-9223372036854775808,"limit":0})", page));
  EXPECT_EQ(page.total, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(page.offset, std::numeric_limits<int64_t>::min());
}

}  // namespace
}  // namespace veldrin::sessions
