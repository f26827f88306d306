/*
 * Pins the text form of channel messages in both directions. Builders turn their arguments into a
 * control frame whose payload is finished JSON text, compared here byte for byte. In the other
 * direction ParseChannelMessage splits a frame and keeps the payload as raw text, and
 * ParseChannelRPC then reads the fields from that text. This second step tolerates wrongly typed
 * fields, but not a payload that is neither an object nor null. FormatID turns an id into a text
 * key.
 */
#include "realtime/messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veldrin::realtime {
namespace {

using nlohmann::json;

struct BuildCase {
  const char* name;
  ChannelFrame frame;
  const char* payload;
};

TEST(ChannelBuilders, WriteRecordsInTableOrderAndParamsSorted) {
  // An empty header, empty options and a false flag are left out, so this one is written as
  // {"question":"Continue?"}.
  Question bare{"Continue?", "", {}, false};
  Question full{"Pick", "Choice", {{"a", ""}, {"b", "the second"}}, true};
  OutcomeReport plain{"s1", "m2", "done", "", std::nullopt};
  OutcomeReport noted{"s1", "m2", "", "why",
                      QuestionSet{std::vector<Question>{bare, full},
                                  std::map<std::string, std::string>{{"z", "1"}, {"a", "2"}}}};
  // A question set that is present but empty is still written, with null for questions and
  // answers; std::nullopt, as in plain, drops the key. Empty session, outcome and subject texts
  // are written as "".
  OutcomeReport empty_set{"", "", "", "", QuestionSet{}};
  const BuildCase cases[] = {
      {"request without id", NewChannelRequest("m", nullptr),
       R"({"jsonrpc":"2.0","method":"m","id":null})"},
      {"request with empty params", NewChannelRequest("m", 3, Params{}),
       R"({"jsonrpc":"2.0","method":"m","id":3})"},
      {"params sorted by byte", NewChannelRequest("m", "x", Params{{"b", 1}, {"B", 2}, {"a", 3}}),
       R"({"jsonrpc":"2.0","method":"m","params":{"B":2,"a":3,"b":1},"id":"x"})"},
      {"ping", NewChannelNotification("ping"), R"({"jsonrpc":"2.0","method":"ping"})"},
      {"pong", NewChannelNotification("pong", Params{}), R"({"jsonrpc":"2.0","method":"pong"})"},
      {"join", NewJoinRequest("s1", "cli", "cli-1"),
       R"({"jsonrpc":"2.0","method":"join","params":{"client":"cli","sessionId":"s1"},"id":"cli-1"})"},
      {"join keeps a structured value",
       NewJoinRequest("s1", json{{"z", 1}, {"a", json::array({true})}}, 1),
       R"({"jsonrpc":"2.0","method":"join","params":{"client":{"a":[true],"z":1},"sessionId":"s1"},"id":1})"},
      {"leave", NewLeaveRequest("s1", "cli-2"),
       R"({"jsonrpc":"2.0","method":"leave","params":{"sessionId":"s1"},"id":"cli-2"})"},
      {"cancel names its session apart", NewCancelRequest("s1", "cli-3"),
       R"({"jsonrpc":"2.0","method":"cancel","params":{"session":"s1"},"id":"cli-3"})"},
      {"text without parts", NewTextRequest("s1", "hi <b> & co", "cli-4", {}),
       R"({"jsonrpc":"2.0","method":"session.prompt","params":{"sessionId":"s1","text":"hi \u003cb\u003e \u0026 co"},"id":"cli-4"})"},
      {"text with one part",
       NewTextRequest("s1", "hi", "cli-5", {json{{"type", "file"}, {"id", "f"}}}),
       R"({"jsonrpc":"2.0","method":"session.prompt","params":{"parts":[{"id":"f","type":"file"}],"sessionId":"s1","text":"hi"},"id":"cli-5"})"},
      {"text with invalid UTF-8", NewTextRequest("s1", "a\xff", 1, {}),
       "{\"jsonrpc\":\"2.0\",\"method\":\"session.prompt\",\"params\":{\"sessionId\":\"s1\","
       "\"text\":\"a\\ufffd\"},\"id\":1}"},
      {"publish with only the session", NewPublishRequest("s1", "cli-6", "", std::nullopt),
       R"({"jsonrpc":"2.0","method":"publish","params":{"sessionId":"s1"},"id":"cli-6"})"},
      {"publish with empty options", NewPublishRequest("s1", 6, "", json::object()),
       R"({"jsonrpc":"2.0","method":"publish","params":{"options":{},"sessionId":"s1"},"id":6})"},
      {"publish with all", NewPublishRequest("s1", 6, "v2", json{{"public", true}}),
       R"({"jsonrpc":"2.0","method":"publish","params":{"options":{"public":true},"sessionId":"s1","version":"v2"},"id":6})"},
      {"non-finite option written as null",
       NewPublishRequest("s1", 6, "", json{{"n", std::numeric_limits<double>::quiet_NaN()}}),
       R"({"jsonrpc":"2.0","method":"publish","params":{"options":{"n":null},"sessionId":"s1"},"id":6})"},
      {"outcome with three keys", NewOutcomeRequest(plain, "cli-7"),
       R"({"jsonrpc":"2.0","method":"session.outcome","params":{"outcome":"done","sessionId":"s1","subjectId":"m2"},"id":"cli-7"})"},
      {"outcome with note and questions", NewOutcomeRequest(noted, 8),
       R"({"jsonrpc":"2.0","method":"session.outcome","params":{"note":"why","outcome":"","questionSet":{"questions":[{"question":"Continue?"},{"question":"Pick","header":"Choice","options":[{"label":"a"},{"label":"b","description":"the second"}],"multiSelect":true}],"answers":{"a":"2","z":"1"}},"sessionId":"s1","subjectId":"m2"},"id":8})"},
      {"outcome with an empty question set", NewOutcomeRequest(empty_set, 9),
       R"({"jsonrpc":"2.0","method":"session.outcome","params":{"outcome":"","questionSet":{"questions":null,"answers":null},"sessionId":"","subjectId":""},"id":9})"},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.frame.type, "control");
    EXPECT_EQ(c.frame.payload, c.payload);
  }
}

TEST(ChannelBuilders, FrameIsCompactWithTypeFirst) {
  EXPECT_EQ(EncodeChannelFrame(NewChannelNotification("ping")),
            R"({"type":"control","payload":{"jsonrpc":"2.0","method":"ping"}})");
  // An empty payload is written as null, which keeps the frame valid JSON.
  EXPECT_EQ(EncodeChannelFrame(ChannelFrame{"data", ""}), R"({"type":"data","payload":null})");
}

TEST(ChannelParsers, FrameKeepsPayloadAsReceived) {
  struct Case {
    const char* text;
    const char* type;
    const char* payload;
  };
  // The payload is the slice of input that holds the value, so inner spaces and 1.50 survive. With
  // a repeated key the last one wins. A missing payload gives an empty text, an explicit null the
  // text null.
  const Case cases[] = {
      {R"({"type":"control","payload":{ "b" : 1.50, "a":2 }})", "control",
       R"({ "b" : 1.50, "a":2 })"},
      {R"( { "payload" : [1] , "type":"data","extra":{"payload":3}} )", "data", "[1]"},
      {R"({"payload":1,"payload":"two"})", "", R"("two")"},
      {R"({"type":"x"})", "x", ""},
      {R"({"type":null,"payload":null})", "", "null"},
      {"null", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto frame = ParseChannelMessage(c.text);
    ASSERT_TRUE(frame) << frame.error().Text();
    EXPECT_EQ(frame->type, c.type);
    EXPECT_EQ(frame->payload, c.payload);
  }
}

TEST(ChannelParsers, FrameRefusesWhatIsNoFrame) {
  // The last text starts with a complete object; what follows the object makes it fail.
  for (const char* text : {"", "{", "[1]", "\"x\"", R"({"type":7,"payload":{}})", "{} x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseChannelMessage(text));
  }
}

util::Result<JsonRpcMessage> Parse(const std::string& payload) {
  return ParseChannelRPC(ChannelFrame{"control", payload});
}

TEST(ChannelParsers, RPCIsLenientFieldByField) {
  // Wrong types do not fail the parse: a numeric method becomes empty, and list params, a null
  // result and a text error count as absent. The version 1.0 is accepted too.
  auto m = Parse(R"({"jsonrpc":"1.0","method":7,"id":7,"params":[1],"result":null,"error":"bad"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, "control");
  EXPECT_EQ(m->method, "");
  ASSERT_TRUE(m->id);
  // The type is checked by itself because json compares 7 and 7.0 as equal.
  EXPECT_TRUE(m->id->is_number_float());
  EXPECT_EQ(m->id->get<double>(), 7.0);
  EXPECT_FALSE(m->params);
  EXPECT_FALSE(m->result);
  EXPECT_FALSE(m->error);

  m = Parse(R"({"method":"m","id":"cli-1","params":{"n":3,"l":[1,{"k":2}]},"result":0})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->method, "m");
  EXPECT_EQ(*m->id, json("cli-1"));
  EXPECT_TRUE((*m->params)["n"].is_number_float());
  EXPECT_TRUE((*m->params)["l"][1]["k"].is_number_float());
  // A result of zero is present, unlike the null above.
  EXPECT_EQ(*m->result, json(0.0));

  m = Parse(R"({"id":null,"error":{"code":-32601.9,"message":"no such method","data":{"x":1}}})");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->id);
  ASSERT_TRUE(m->error);
  EXPECT_EQ(m->error->code, -32601);
  EXPECT_EQ(m->error->message, "no such method");
  EXPECT_EQ(*m->error->data, json({{"x", 1.0}}));
  EXPECT_TRUE(m->IsError());

  // A null payload is accepted and leaves the method empty, whereas an empty payload is refused.
  m = Parse("null");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->raw_payload, "null");
  EXPECT_TRUE(m->method.empty());
}

TEST(ChannelParsers, ErrorCodeIsTruncatedAndClamped) {
  struct Case {
    const char* code;
    int64_t want;
  };
  // The fraction is cut toward zero, and a code that is not a number gives 0 while the error stays
  // present. As a double, the value in the last row rounds to 2^63, one above the largest int64_t,
  // so a bare cast from double would be out of range.
  const Case cases[] = {
      {"-32601.9", -32601},
      {"2.9", 2},
      {"\"7\"", 0},
      {"1e300", std::numeric_limits<int64_t>::max()},
      {"-1e300", std::numeric_limits<int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto m = Parse(std::string(R"({"error":{"code":)") + c.code + "}}");
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->error);
    EXPECT_EQ(m->error->code, c.want);
  }
}

TEST(ChannelParsers, RPCFailsOnPayloadThatIsNoObject) {
  for (const char* payload : {"", "[1]", "\"text\"", "{"}) {
    SCOPED_TRACE(payload);
    EXPECT_FALSE(Parse(payload));
  }
  // A frame without a payload parses, so the refusal comes from the second step.
  auto frame = ParseChannelMessage(R"({"type":"control"})");
  ASSERT_TRUE(frame);
  EXPECT_FALSE(ParseChannelRPC(*frame));
}

TEST(ChannelParsers, KindTestsFollowJsonRpc) {
  struct Case {
    const char* payload;
    bool error, notification, request, response;
  };
  // A method without an id is a notification, and with one a request. An id with a result or an
  // error is a response, and an empty error object is enough. An id alone is none of these.
  const Case cases[] = {
      {R"({"method":"m"})", false, true, false, false},
      {R"({"method":"m","id":1})", false, false, true, false},
      {R"({"id":1,"result":{}})", false, false, false, true},
      {R"({"id":1,"error":{}})", true, false, false, true},
      {R"({"id":1})", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    auto m = Parse(c.payload);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->IsError(), c.error);
    EXPECT_EQ(m->IsNotification(), c.notification);
    EXPECT_EQ(m->IsRequest(), c.request);
    EXPECT_EQ(m->IsResponse(), c.response);
  }
}

TEST(ChannelIDs, FormatLikeTheGeneralNumberForm) {
  struct Case {
    json id;
    const char* key;
  };
  // Numbers are doubles here, as ParseChannelRPC delivers them. The exponent form starts at 1e6
  // and again below 0.0001, without losing digits: 123456 stays plain, 1234567 becomes
  // 1.234567e+06 and 0.00001 becomes 1e-05. A text id is used without quotes.
  const Case cases[] = {
      {"cli-1", "cli-1"},
      {7.0, "7"},
      {1e6, "1e+06"},
      {123456.0, "123456"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {1234567.0, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e21, "1e+21"},
      {true, "true"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(FormatID(c.id), c.key);
  }
}

}  // namespace
}  // namespace veldrin::realtime
