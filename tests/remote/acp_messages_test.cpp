/*
 * Checks how prompts are built for an agent, how its session results are decoded and how its
 * updates are shown. File and Attachment give the input and the expected block for the same name,
 * so the two must change together. RenderSessionUpdate writes message text to one stream and tool
 * lines to another, while its debug log goes to the process's standard error.
 */
#include "remote/acp_messages.h"

#include <gtest/gtest.h>

#include <sstream>

#include "remote/acp_names.h"
#include "settings/settings.h"
#include "support/clean_env.h"

namespace veldrin::remote {
namespace {

using nlohmann::ordered_json;

instances::UploadedFile File(const std::string& name) {
  return {"stored/" + name, name, "text/plain"};
}

// The block that File(name) must turn into: uri and name use the plain name, ossId the stored
// path. Keys are listed in the order in which they must be written, because the dumped texts are
// compared.
ordered_json Attachment(const std::string& name) {
  return {{"type", acp::kAttachmentType},
          {"uri", std::string(acp::kAttachmentURIPrefix) + name},
          {"name", name},
          {acp::kAttachmentMimeKey, "text/plain"},
          {"ossId", "stored/" + name}};
}

TEST(BuildPromptBlocks, PutsTheAttachmentsInOrderBeforeATextThatIsNotEmpty) {
  const ordered_json text = {{"type", "text"}, {"text", "fix it"}};
  // An empty text adds no block, so without files the result is an empty array and not null.
  const struct {
    const char* name;
    std::string text;
    std::vector<instances::UploadedFile> files;
    ordered_json blocks;
  } cases[] = {
      {"two files and no text",
       "",
       {File("a.txt"), File("b.txt")},
       {Attachment("a.txt"), Attachment("b.txt")}},
      {"a file and a text", "fix it", {File("a.txt")}, {Attachment("a.txt"), text}},
      {"a text alone", "fix it", {}, {text}},
      {"neither", "", {}, ordered_json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildPromptBlocks(c.text, c.files).dump(), c.blocks.dump());
  }
}

TEST(DecodeSessionResults, KeepTheAgentsIdsAndOrderAndRejectMalformedResults) {
  EXPECT_EQ(DecodeNewSessionResult(ordered_json::parse(R"({"sessionId":"s-1"})")).value(), "s-1");
  // An empty id is the agent's answer, passed on as it is.
  EXPECT_EQ(DecodeNewSessionResult(ordered_json::parse(R"({"other":1})")).value(), "");
  // A missing id is tolerated, but one of the wrong type is an error, as is a result that is no
  // object.
  EXPECT_FALSE(DecodeNewSessionResult(ordered_json::parse(R"({"sessionId":7})")));
  EXPECT_FALSE(DecodeNewSessionResult(ordered_json::parse(R"("s-1")")));

  auto listed = DecodeSessionListResult(
      ordered_json::parse(R"({"sessions":[{"sessionId":"b"},{"sessionId":"a"}]})"));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].session_id, "b");
  EXPECT_EQ((*listed)[1].session_id, "a");
  EXPECT_TRUE(DecodeSessionListResult(ordered_json::parse("{}")).value().empty());
  // An entry of the wrong shape fails the decoding instead of being skipped. A missing sessions
  // key, tested above, means an empty list.
  for (const char* bad :
       {R"({"sessions":{}})", R"({"sessions":[3]})", R"({"sessions":[{"sessionId":1}]})", "null"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DecodeSessionListResult(ordered_json::parse(bad)));
  }
}

class RenderSessionUpdateTest : public testing::CleanEnvTest {};

// The nested shape keeps kind and content under update; the flat shape, spelled out in some cases
// below, has them at the top level.
ordered_json Nested(const ordered_json& update) {
  return {{"sessionId", "s-1"}, {"update", update}};
}

TEST_F(RenderSessionUpdateTest, ShowsEachKindOnItsStream) {
  // Holds the JSON key that carries the kind, not a kind itself. The flat shape uses the key type
  // instead.
  const std::string kind = "sessionUpdate";
  const ordered_json message = {{kind, acp::kMessageKind},
                                {"content", {{"type", "text"}, {"text", "two words"}}}};
  const ordered_json history_message = {
      {kind, acp::kMessageKind}, {"content", {{"text", "earlier"}}}, {"isHistory", true}};
  // Message text goes to out with no newline added; tool lines go to err with one. A tool call
  // without a status is shown as running, but a tool update without one shows nothing. The history
  // flag sits in the update when nested and in _meta when flat, so _meta beside a nested update
  // does not hide the text. A flag of the wrong type, such as "yes", drops the whole update
  // although its text is valid.
  const struct {
    const char* name;
    ordered_json params;
    bool replaying;
    std::string out;
    std::string err;
  } cases[] = {
      {"message text as it came", Nested(message), false, "two words", ""},
      {"an empty message text", Nested({{kind, acp::kMessageKind}, {"content", {{"text", ""}}}}),
       false, "", ""},
      {"a message without content", Nested({{kind, acp::kMessageKind}}), false, "", ""},
      {"a tool call without a status",
       Nested({{kind, acp::kToolCallKind}, {"tool", {{"name", "read"}}}}), false, "",
       "[tool] read (running)\n"},
      {"a tool call with its status",
       Nested({{kind, acp::kToolCallKind}, {"tool", {{"name", "read"}, {"status", "pending"}}}}),
       false, "", "[tool] read (pending)\n"},
      {"a tool call without a tool", Nested({{kind, acp::kToolCallKind}}), false, "", ""},
      {"a tool update with its status",
       Nested({{kind, acp::kToolUpdateKind}, {"tool", {{"name", "read"}, {"status", "done"}}}}),
       false, "", "[tool] read: done\n"},
      {"a tool update without a status",
       Nested({{kind, acp::kToolUpdateKind}, {"tool", {{"name", "read"}}}}), false, "", ""},
      {"the ignored kind", Nested({{kind, acp::kIgnoredKind}, {"content", {{"text", "hmm"}}}}),
       false, "", ""},
      {"history during a prompt", Nested(history_message), false, "", ""},
      {"history while replaying", Nested(history_message), true, "earlier", ""},
      {"the flat shape",
       {{"sessionId", "s-1"}, {"type", acp::kMessageKind}, {"content", {{"text", "flat"}}}},
       false,
       "flat",
       ""},
      {"flat history marked in _meta",
       {{"type", acp::kMessageKind},
        {"content", {{"text", "old"}}},
        {"_meta", {{"isHistory", true}}}},
       false,
       "",
       ""},
      {"_meta beside a nested update has no effect",
       {{"update", message}, {"_meta", {{"isHistory", true}}}},
       false,
       "two words",
       ""},
      {"parameters that do not decode",
       Nested({{kind, acp::kMessageKind}, {"content", "two words"}}), false, "", ""},
      {"a history flag that is no boolean",
       Nested({{kind, acp::kMessageKind}, {"content", {{"text", "x"}}}, {"isHistory", "yes"}}),
       false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    std::ostringstream err;
    RenderSessionUpdate(c.params, c.replaying, out, err);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
}

TEST_F(RenderSessionUpdateTest, JoinsConsecutiveChunksIntoOneText) {
  std::ostringstream out;
  std::ostringstream err;
  // The chunks share one stream and nothing is put between them; the final newline is part of the
  // last chunk.
  for (const char* chunk : {"Hel", "lo", ", world\n"}) {
    RenderSessionUpdate(
        Nested({{"sessionUpdate", acp::kMessageKind}, {"content", {{"text", chunk}}}}), false, out,
        err);
  }
  EXPECT_EQ(out.str(), "Hello, world\n");
}

TEST_F(RenderSessionUpdateTest, LogsUpdatesItDoesNotShow) {
  settings::Settings().debug = true;
  const std::string long_text(500, 'x');
  const ordered_json no_kind = {{"sessionId", "s-1"}, {"content", {{"text", long_text}}}};
  const std::string no_kind_text = no_kind.dump();
  // The 200th byte falls inside a two-byte character: the cut goes before that character.
  std::string accented = "x";
  // The JSON before the text takes 38 bytes and the x one more, so 80 two-byte characters end at
  // byte 199, and byte 200 is the first half of the next. Without the x a character would end
  // exactly at byte 200 and the case would test nothing special.
  for (int i = 0; i < 300; ++i) accented += "\xc3\xa9";
  const ordered_json accented_kind = {{"sessionId", "s-1"}, {"content", {{"text", accented}}}};
  const std::string accented_text = accented_kind.dump();
  // The dots come on top of the 200 bytes and are left out when nothing was cut. An unknown kind
  // is logged by its name, without the parameters.
  const struct {
    const char* name;
    ordered_json params;
    std::string line;
  } cases[] = {
      {"no kind: the parameters cut to 200 bytes", no_kind,
       "[veldrin debug] acp: update without a kind: " + no_kind_text.substr(0, 200) + "...\n"},
      {"no kind: the cut keeps whole characters", accented_kind,
       "[veldrin debug] acp: update without a kind: " + accented_text.substr(0, 199) + "...\n"},
      {"no kind, short parameters",
       {{"sessionId", "s-1"}},
       "[veldrin debug] acp: update without a kind: {\"sessionId\":\"s-1\"}\n"},
      {"an unknown kind", Nested({{"sessionUpdate", "plan"}}),
       "[veldrin debug] acp: update of kind plan not shown\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    std::ostringstream err;
    ::testing::internal::CaptureStderr();
    RenderSessionUpdate(c.params, false, out, err);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    // The log bypasses both streams passed in, so it does not mix with message text or tool lines.
    EXPECT_EQ(out.str() + err.str(), "");
  }
}

}  // namespace
}  // namespace veldrin::remote
