/*
 * Checks which request the fs commands send and what they print, by calling their Run functions
 * directly with the streams and the fake dial of FsTest. The service behind the dial records
 * method and params, and its `answer` supplies the reply that the printing tests need. The output
 * mode is global and Io() copies it, so a test has to set it before it builds the FsIo.
 */
#include <gtest/gtest.h>

#include "fs_fixture.h"
#include "remote/fs_ops.h"
#include "remote/fs_read.h"

namespace veldrin::remote {
namespace {

using Json = nlohmann::ordered_json;

// The params are compared as ordered_json, whose objects are sequences, so the order of the
// members counts as well as their values.
TEST_F(FsTest, EachSubcommandSendsExactlyItsMembers) {
  const struct {
    const char* name;
    std::function<util::Status(const FsIo&)> run;
    const char* method;
    Json params;
  } cases[] = {
      {"list without its option",
       [](const FsIo& io) {
         return RunFsList({}, io, {"i", "/w"}, false);
       },
       "fs/list",
       {{"path", "/w"}, {"recursive", false}}},
      {"list recursive",
       [](const FsIo& io) {
         return RunFsList({}, io, {"i", "/w"}, true);
       },
       "fs/list",
       {{"path", "/w"}, {"recursive", true}}},
      {"stat",
       [](const FsIo& io) {
         // The dots and the trailing space must arrive as typed: the path is neither normalised
         // nor trimmed on this side.
         return RunFsStat({}, io, {"i", "./a/../b "});
       },
       "fs/stat",
       {{"path", "./a/../b "}}},
      {"read without flags",
       [](const FsIo& io) {
         // An empty set of read options still sends all three members, with utf-8, offset 0 and
         // limit 1048576.
         return RunFsRead({}, io, {"i", "/f"}, {});
       },
       "fs/read",
       {{"path", "/f"}, {"encoding", "utf-8"}, {"offset", 0}, {"limit", 1048576}}},
      {"read with odd values",
       [](const FsIo& io) {
         // A negative offset, a zero limit and an unusual encoding are passed on unchanged, so
         // judging them is left to the service.
         return RunFsRead({}, io, {"i", "/f"}, {"latin-9", -5, 0});
       },
       "fs/read",
       {{"path", "/f"}, {"encoding", "latin-9"}, {"offset", -5}, {"limit", 0}}},
      {"delete",
       [](const FsIo& io) {
         return RunFsDelete({}, io, {"i", "/d"}, false);
       },
       "fs/delete",
       {{"path", "/d"}, {"recursive", false}}},
      {"move",
       [](const FsIo& io) {
         return RunFsMove({}, io, {"i", "/a", "b"});
       },
       "fs/move",
       {{"path", "/a"}, {"newPath", "b"}}},
      {"copy without its option",
       [](const FsIo& io) {
         return RunFsCopy({}, io, {"i", "/a", "/b"}, false);
       },
       "fs/copy",
       {{"path", "/a"}, {"newPath", "/b"}, {"recursive", false}}},
      {"copy recursive",
       [](const FsIo& io) {
         return RunFsCopy({}, io, {"i", "/a", "/b"}, true);
       },
       "fs/copy",
       {{"path", "/a"}, {"newPath", "/b"}, {"recursive", true}}},
      {"search without a type",
       [](const FsIo& io) {
         // An empty type leaves the member out altogether instead of sending an empty string.
         return RunFsSearch({}, io, {"i", "/s"}, {"*.go", "", 10});
       },
       "fs/search",
       {{"path", "/s"}, {"pattern", "*.go"}, {"maxDepth", 10}}},
      {"search with a type",
       [](const FsIo& io) {
         return RunFsSearch({}, io, {"i", "/s"}, {"x", "file", 2});
       },
       "fs/search",
       {{"path", "/s"}, {"pattern", "x"}, {"maxDepth", 2}, {"type", "file"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The service lives as long as the test, so the record is emptied for the count of one to hold
    // for this case alone.
    service_.calls.clear();
    ASSERT_TRUE(c.run(Io()));
    ASSERT_EQ(service_.calls.size(), 1u);
    EXPECT_EQ(service_.calls[0].method, c.method);
    EXPECT_EQ(service_.calls[0].params, c.params);
  }
}

// In text mode, and with an empty mode, a string `content` is printed as it is, with no newline
// added and base64 left encoded. A reply without a string content prints nothing and still
// succeeds. The json mode indents the reply and jsonl puts it on one line.
TEST_F(FsTest, ReadPrintsTheContentAsItCameInTextModeAndTheWholeReplyOtherwise) {
  const struct {
    const char* mode;
    const char* reply;
    const char* out;
  } cases[] = {
      {"text", R"({"content":"line\nno newline","size":15})", "line\nno newline"},
      {"", R"({"content":"aGVsbG8=","encoding":"base64"})", "aGVsbG8="},
      {"text", R"({"content":7})", ""},
      {"text", R"(["content"])", ""},
      {"text", "not json", ""},
      {"json", R"({"content":"hi","size":2})", "{\n  \"content\": \"hi\",\n  \"size\": 2\n}\n"},
      {"jsonl", R"({"content":"hi"})", "{\"content\":\"hi\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.reply);
    settings::Settings().output_mode = c.mode;
    out_.str("");
    service_.answer = [&c](const std::string&, const Json&) {
      return util::Result<std::string>(c.reply);
    };
    ASSERT_TRUE(RunFsRead({}, Io(), {"i", "/f"}, {}));
    EXPECT_EQ(out_.str(), c.out);
    EXPECT_EQ(err_.str(), "");
  }
}

TEST_F(FsTest, DeleteConfirmsOnStandardErrorBeforeTheResultAndNeitherOnFailure) {
  settings::Settings().output_mode = "json";
  service_.answer = [](const std::string&, const Json&) {
    return util::Result<std::string>(R"({"deleted":true})");
  };
  FsIo io = Io();
  io.err = &out_;  // one stream shows the order
  ASSERT_TRUE(RunFsDelete({}, io, {"i", "/tmp/x y"}, true));
  EXPECT_EQ(out_.str(), "Deleted /tmp/x y\n{\n  \"deleted\": true\n}\n");

  // The second run fails in the service, so neither the confirmation nor a result may reach the
  // shared stream.
  out_.str("");
  service_.answer = [](const std::string&, const Json&) -> util::Result<std::string> {
    return util::Fail(util::Error("fs/delete: busy"));
  };
  auto status = RunFsDelete({}, io, {"i", "/tmp/x"}, false);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "delete the path: fs/delete: busy");
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace veldrin::remote
