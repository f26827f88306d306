/*
 * Parses payload texts into messages the way the read loop does, renders them, and compares both
 * streams exactly. Answer text belongs on the output stream, while headings and raw events belong
 * on the error stream. Anything of an unexpected shape must leave both streams empty.
 */
#include "sessions/event_render.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "parsed_message.h"
#include "realtime/messages.h"

namespace veldrin::sessions {
namespace {

// A message as the read loop hands it over: parsed from a frame with this payload text.
realtime::JsonRpcMessage Parsed(const std::string& payload, const std::string& type = "data") {
  // The payload is pasted in unchanged, so its spacing and key order reach the renderer and can be
  // compared byte for byte.
  return ParsedMessage(R"({"type":")" + type + R"(","payload":)" + payload + "}");
}

// An event notification with this update object.
std::string Event(const std::string& update) {
  return R"({"jsonrpc":"2.0","method":"session.event","params":{"update":)" + update + "}}";
}

TEST(RenderSessionEvent, WritesTextTitlesAndRawEventsAndIgnoresTheRest) {
  // All payloads of a case are rendered in order onto the same pair of streams, which is how
  // chunks are seen to join.
  struct Case {
    const char* name;
    std::vector<std::string> payloads;
    std::string out;
    std::string err;
  };
  const std::string title = Event(R"({"type":"title","title":"Reading files"})");
  // Only "failed" with a title earns a "!!" heading. "passed" and an untitled failure still write
  // their raw line.
  const std::string failed = Event(R"({"type":"status","status":"failed","title":"Tests"})");
  const std::string passed = Event(R"({"type":"status","status":"passed","title":"Tests"})");
  const std::string untitled = Event(R"({"type":"status","status":"failed"})");
  // Title and status events always write the raw payload, indented by two spaces; a heading comes
  // before it only when there is a non-empty title. Values of the wrong type are dropped, not
  // converted: a text of 7 prints nothing. Unknown kinds, including "Title" with a capital, are
  // silent too.
  const Case cases[] = {
      {"chunks join exactly as received",
       {Event(R"({"type":"text","content":{"text":"Hel"}})"),
        Event(R"({"type":"text","content":{"text":"lo\n wo"}})"),
        Event(R"({"type":"text","content":{"text":"rld"}})")},
       "Hello\n world",
       ""},
      {"an empty chunk", {Event(R"({"type":"text","content":{"text":""}})")}, "", ""},
      {"a chunk that is a number", {Event(R"({"type":"text","content":{"text":7}})")}, "", ""},
      {"content that is no object", {Event(R"({"type":"text","content":"hi"})")}, "", ""},
      {"a chunk without content", {Event(R"({"type":"text"})")}, "", ""},
      {"a title", {title}, "", "== Reading files\n  " + title + "\n"},
      {"a title kind without a title",
       {Event(R"({"type":"title"})")},
       "",
       "  " + Event(R"({"type":"title"})") + "\n"},
      {"an empty title",
       {Event(R"({"type":"title","title":""})")},
       "",
       "  " + Event(R"({"type":"title","title":""})") + "\n"},
      {"the notable status with a title", {failed}, "", "!! failed: Tests\n  " + failed + "\n"},
      {"another status with a title", {passed}, "", "  " + passed + "\n"},
      {"the notable status without a title", {untitled}, "", "  " + untitled + "\n"},
      {"the raw line keeps the payload's own spacing and order",
       {R"({"method":"session.event", "jsonrpc":"2.0","params":{"update":{"title":"T","type":"title"}}})"},
       "",
       "== T\n  "
       R"({"method":"session.event", "jsonrpc":"2.0","params":{"update":{"title":"T","type":"title"}}})"
       "\n"},
      {"another kind", {Event(R"({"type":"plan","title":"x"})")}, "", ""},
      {"kinds are compared exactly", {Event(R"({"type":"Title","title":"x"})")}, "", ""},
      {"no kind", {Event(R"({"title":"x"})")}, "", ""},
      {"a kind that is no text", {Event(R"({"type":1,"title":"x"})")}, "", ""},
      {"another method",
       {R"({"jsonrpc":"2.0","method":"session.update","params":{"update":{"type":"title","title":"x"}}})"},
       "",
       ""},
      {"no params", {R"({"jsonrpc":"2.0","method":"session.event"})"}, "", ""},
      {"no update", {R"({"jsonrpc":"2.0","method":"session.event","params":{}})"}, "", ""},
      {"an update that is no object", {Event(R"("title")")}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    // Three chunks "Hel", "lo\n wo" and "rld" must give "Hello\n world", so the renderer may add
    // no separator or newline between calls.
    for (const std::string& payload : c.payloads) RenderSessionEvent(Parsed(payload), out, err);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
}

}  // namespace
}  // namespace veldrin::sessions
