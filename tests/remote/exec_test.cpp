#include "remote/exec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stop_token>
#include <thread>

#include "channel_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_computer.h"
#include "support/run_binary.h"
#include "util/strings.h"

namespace veldrin::remote {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testing::FakeInstanceChannel;
using Pieces = std::vector<std::string>;

TEST(ExecWords, UserInstanceAndCommandComeFromTheirPlaces) {
  struct Case {
    std::vector<std::string> words;
    std::string instance;
    std::string user;
    std::vector<std::string> command;
  };
  const Case cases[] = {
      {{"inst", "--", "ls", "-la"}, "inst", "veldrin", {"ls", "-la"}},
      {{"-u", "root", "inst", "--", "id"}, "inst", "root", {"id"}},
      {{"-u", "", "inst", "--", "id"}, "inst", "", {"id"}},
      {{"inst", "ls", "-u", "foo"}, "inst", "foo", {"ls"}},
      {{"inst", "--", "ls", "-u", "foo"}, "inst", "veldrin", {"ls", "-u", "foo"}},
      {{"a", "b", "--", "pwd"}, "a", "veldrin", {"pwd"}},
      {{"--", "pwd"}, "", "veldrin", {"pwd"}},
      {{"inst"}, "inst", "veldrin", {}},
      {{"inst", "--"}, "inst", "veldrin", {}},
      {{}, "", "veldrin", {}},
      {{"--user", "a", "-u", "b", "inst", "--", "x"}, "inst", "b", {"x"}},
      {{"inst", "x", "-u"}, "inst", "veldrin", {"x", "-u"}},
      {{"inst", "--user=me", "--", "x"}, "inst", "veldrin", {"x"}},
      {{"--user=me", "inst", "x"}, "--user=me", "veldrin", {"inst", "x"}},
      {{"inst", "-u", "--", "x"}, "inst", "veldrin", {"x"}},
      {{"inst", "echo", "a  b"}, "inst", "veldrin", {"echo", "a  b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(util::Join(c.words, " | "));
    const ExecWords parsed = ParseExecWords(c.words);
    EXPECT_EQ(parsed.instance, c.instance);
    EXPECT_EQ(parsed.user, c.user);
    EXPECT_EQ(parsed.command, c.command);
  }
}

TEST(OutputMarker, IsThePrefixThirtyTwoHexDigitsAndTwoUnderscores) {
  const std::string a = NewOutputMarker();
  const std::string b = NewOutputMarker();
  EXPECT_NE(a, b);
  const std::string prefix = "__VELDRIN_EXEC_";
  ASSERT_EQ(a.size(), prefix.size() + 32 + 2);
  EXPECT_TRUE(a.starts_with(prefix));
  EXPECT_TRUE(a.ends_with("__"));
  EXPECT_EQ(a.substr(prefix.size(), 32).find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(ExecTypedText, AddsTheUserLayerOnlyForAnotherUser) {
  EXPECT_EQ(QuoteForShell("it's"), R"('it'"'"'s')");
  const std::string line = "echo 'hi'";
  const std::string as_other = ExecTypedText(line, "veldrin", "S", "E");
  EXPECT_NE(as_other.find(R"(su - veldrin -c 'echo '"'"'hi'"'"'')"), std::string::npos) << as_other;
  for (const char* user : {"root", ""}) {
    SCOPED_TRACE(user);
    const std::string typed = ExecTypedText(line, user, "S", "E");
    EXPECT_EQ(typed.find("su "), std::string::npos);
    EXPECT_NE(typed.find("; echo 'hi'\n"), std::string::npos) << typed;
  }
}

// The typed text run by a real shell prints what the cut expects, and never shows the end marker
// before the command has run.
TEST(ExecTypedText, AShellPrintsTheMarkedOutputAndStatus) {
  const std::string start = "__VELDRIN_EXEC_0123456789abcdef0123456789abcdef__";
  const std::string end = "__VELDRIN_EXEC_fedcba9876543210fedcba9876543210__";
  const std::string line =
      "echo \"it's\"; printf 'no newline'; exit_with() { return $1; }; exit_with 3";
  const std::string typed = ExecTypedText(line, "root", start, end);
  EXPECT_EQ(typed.find(end), std::string::npos);
  testing::RunOptions options;
  options.stdin_data = typed;
  const testing::RunResult ran = testing::RunProgram("/bin/sh", {}, options);
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_EQ(ran.out, "\n" + start + "\nit's\nno newline\n" + end + ":3\n");
  const ExecResult cut = CutExecOutput(ran.out, start, end, line);
  EXPECT_EQ(cut.output, "it's\nno newline\n");
  EXPECT_EQ(cut.exit_status, 3);
}

constexpr const char* kStart = "__VELDRIN_EXEC_0123__";
constexpr const char* kEnd = "__VELDRIN_EXEC_4567__";

// The text with "<S>" and "<E>" replaced by the two markers.
std::string Marked(std::string text) {
  for (const auto& [token, marker] : {std::pair{"<S>", kStart}, std::pair{"<E>", kEnd}}) {
    for (size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, 3, marker);
  }
  return text;
}

TEST(ExecOutputCut, FindsBodyAndStatusByTheMarkers) {
  struct Case {
    const char* name;
    std::string terminal;
    std::string output;
    int status;
  };
  const std::string cmd = "make test";
  const Case cases[] = {
      {"carriage returns", "\r\n<S>\r\none line\r\n\n<E>:3\r\n", "one line\n", 3},
      {"echo and prompt around", "$ printf <S>...\r\n\n<S>\nout\n\n<E>:0\n$ ", "out\n", 0},
      {"negative status with spaces", "\n<S>\nx\n<E>: -2 \n", "x\n", -2},
      {"status not a number", "\n<S>\nx\n<E>:abc\n", "x\n", 0},
      {"status with trailing text", "\n<S>\nx\n<E>:1x\n", "x\n", 0},
      {"no status line", "\n<S>\npartial", "partial\n", 0},
      {"end marker without colon", "\n<S>\nx\n<E>\n", "x\n", 0},
      {"silent command", "\n<S>\n\n<E>:0\n", "", 0},
      {"blank output is empty", "\n<S>\n  \n\t\n<E>:0\n", "", 0},
      {"start marker at the very start", "<S>\nbody\n<E>:4\n", "body\n", 4},
      {"echoed command line dropped", "$ make test\nbuilt\n<E>:0\n", "built\n", 0},
      {"first line kept otherwise", "first\nsecond\n<E>:0\n", "first\nsecond\n", 0},
      {"end marker inside a line", "first\nsecond <E>\n", "first\nsecond\n", 0},
      {"one line only", "only", "only\n", 0},
      {"nothing", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExecResult cut = CutExecOutput(Marked(c.terminal), kStart, kEnd, cmd);
    EXPECT_EQ(cut.output, c.output);
    EXPECT_EQ(cut.exit_status, c.status);
  }
}

class ExecTest : public ChannelTest {
 protected:
  ExecOptions Options() {
    ExecOptions options;
    options.poll = milliseconds(50);
    options.timeout = std::chrono::seconds(10);
    options.marker = [n = std::make_shared<int>(0)] { return ++*n == 1 ? "S-M" : "E-M"; };
    return options;
  }
  util::Result<ExecResult> Run(const std::string& line = "ls", const std::string& user = "root",
                               const util::Context& ctx = util::Context()) {
    return RemoteExec(ctx, "inst-1", line, user, options_);
  }
  ExecOptions options_ = Options();
};

TEST_F(ExecTest, JoinsOpensATerminalAndTypesTheWrappedLine) {
  channel_.JoinReply(R"({"type":"anything at all"})");
  std::string typed;
  channel_.Terminal([&typed](const std::string& text) {
    typed = text;
    return Pieces{"\r\nS-M\r\n", "one ", "line\r\n", "\nE-M:3\r\n"};
  });
  auto result = Run("ls -la", "veldrin");
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->output, "one line\n");
  EXPECT_EQ(result->exit_status, 3);
  EXPECT_EQ(typed, ExecTypedText("ls -la", "veldrin", "S-M", "E-M"));
  EXPECT_EQ(channel_.Joins(), (std::vector<std::string>{"exec"}));
  const auto messages = channel_.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages.at(0).dump(),
            R"({"id":1,"jsonrpc":"2.0","method":"terminal/open","params":{"cols":200,"rows":50}})");
  EXPECT_EQ(messages.at(1)["params"]["terminalId"], "term-1");
  EXPECT_FALSE(messages.at(1).contains("id"));
  // The connection is dropped plainly: no close message.
  EXPECT_TRUE(platform_.WaitForOpenChannels(0));
  for (const auto& frame : platform_.ChannelFrames()) EXPECT_FALSE(frame.close);
}

TEST_F(ExecTest, WordsThatAreNotUtf8AreTypedWithReplacementCharacters) {
  std::string typed;
  channel_.Terminal([&typed](const std::string& text) {
    typed = text;
    return Pieces{"\r\nS-M\r\n", "\nE-M:0\r\n"};
  });
  auto result = Run("cat caf\xe9", "root");
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(typed, ExecTypedText("cat caf\xef\xbf\xbd", "root", "S-M", "E-M"));
}

TEST_F(ExecTest, OutputEndsAtTheMarkerTheEndNotificationOrANormalClose) {
  struct Case {
    const char* name;
    Pieces pieces;
    std::string output;
    int status;
  };
  const std::string end_note = FakeInstanceChannel::Notification("terminal/exit", {{"code", 9}});
  const Case cases[] = {
      {"marker split across pieces", {"\nS-M\nab\n\nE", "-M:7\n", "after"}, "ab\n", 7},
      {"end notification", {"\nS-M\npart", end_note, "\nE-M:1\n"}, "part\n", 0},
      {"normal close before the marker",
       {"\nS-M\ngot this", testing::kCloseNormally},
       "got this\n",
       0},
      {"other frames skipped",
       {"\nS-M\n", R"({"jsonrpc":"2.0","method":"terminal/title","params":{"data":"no"}})",
        R"({"jsonrpc":"2.0","method":"terminal/output","params":{"data":5}})",
        R"({"jsonrpc":"2.0","method":"terminal/output","params":"x"})", "kept\n\nE-M:0\n"},
       "kept\n",
       0},
      {"nothing printed", {"\nS-M\n\nE-M:0\n"}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    channel_.Terminal([&c](const std::string&) { return c.pieces; });
    options_ = Options();
    auto result = Run();
    ASSERT_TRUE(result) << result.error().Text();
    EXPECT_EQ(result->output, c.output);
    EXPECT_EQ(result->exit_status, c.status);
  }
}

TEST_F(ExecTest, OutputUpToTheLimitIsKept) {
  options_.max_output = 16;
  const std::string exact = "\nS-M\n123\n\nE-M:0\n";  // 16 bytes with the marker
  ASSERT_EQ(exact.size(), 16u);
  channel_.Terminal([&](const std::string&) { return Pieces{exact}; });
  auto kept = Run();
  ASSERT_TRUE(kept) << kept.error().Text();
  EXPECT_EQ(kept->output, "123\n");

  options_ = Options();
  options_.max_output = 16;
  channel_.Terminal([&](const std::string&) { return Pieces{"\nS-M\n1234\n\nE-M:0\n"}; });
  auto refused = Run();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "the command's output passed the limit of 16 bytes");
  EXPECT_EQ(kMaxExecOutput, 67108864u);
}

TEST_F(ExecTest, SilenceIsWaitedForUpToTheTimeOut) {
  channel_.Terminal([](const std::string&) { return Pieces{"\nS-M\n"}; });
  std::thread late([this] {
    // Several polls pass before the rest of the output comes.
    std::this_thread::sleep_for(milliseconds(300));
    platform_.SendOnChannels(FakeInstanceChannel::Notification(
        "terminal/output", {{"terminalId", "term-1"}, {"data", "late\n\nE-M:2\n"}}));
  });
  auto result = Run();
  late.join();
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->output, "late\n");
  EXPECT_EQ(result->exit_status, 2);

  options_ = Options();
  options_.timeout = milliseconds(200);
  auto timed_out = Run();
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().Is(util::ErrorKind::kTimeout));
  EXPECT_EQ(timed_out.error().Text(), "no end of the command's output within 200ms");
}

TEST_F(ExecTest, CancellationEndsTheWait) {
  channel_.Terminal([](const std::string&) { return Pieces{"\nS-M\n"}; });
  std::stop_source stop;
  std::thread cancel([this, &stop] {
    platform_.WaitForChannelFrames(3);
    stop.request_stop();
  });
  auto result = Run("ls", "root", util::Context(stop.get_token()));
  cancel.join();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(util::ErrorKind::kCancelled)) << result.error().Text();
}

TEST_F(ExecTest, FailuresBeforeAndDuringTheRun) {
  struct Case {
    const char* name;
    FakeInstanceChannel::Handler open;  // none: the terminal's own, dropped while waiting
    Pieces pieces;
    std::string error_start;
  };
  const Case cases[] = {
      {"no terminal id",
       [](const json& m) {
         return Pieces{FakeInstanceChannel::Result(m["id"], {{"terminalId", ""}})};
       },
       {},
       R"(open the remote terminal: no terminal id in the reply {"id":1,"jsonrpc":"2.0","result":{"terminalId":""}})"},
      {"an error reply",
       [](const json& m) { return Pieces{FakeInstanceChannel::Error(m["id"], 1, "busy")}; },
       {},
       "open the remote terminal: no terminal id in the reply "},
      {"dropped while waiting", nullptr, {"\nS-M\n"}, "read the command's output: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    channel_.Terminal([&](const std::string&) { return c.pieces; });
    if (c.open) channel_.Handle("terminal/open", c.open);
    options_ = Options();
    std::thread drop;
    if (!c.open) {
      drop = std::thread([this] {
        platform_.WaitForChannelFrames(3);
        std::this_thread::sleep_for(milliseconds(100));
        platform_.DropChannels();
      });
    }
    auto result = Run();
    if (drop.joinable()) drop.join();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().Text().starts_with(c.error_start)) << result.error().Text();
    EXPECT_TRUE(platform_.WaitForOpenChannels(0));
  }
  // The join reply is not examined, but it must be JSON.
  channel_.JoinReply("not json");
  options_ = Options();
  auto unjoined = Run();
  ASSERT_FALSE(unjoined);
  EXPECT_TRUE(unjoined.error().Text().starts_with("join channel exec: read the join reply: "))
      << unjoined.error().Text();
}

class ComputerExecTest : public ExecTest {
 protected:
  util::Result<int> Exec(const std::vector<std::string>& words) {
    return ComputerExecRun(util::Context(), {&clock_, &err_}, out_, words, options_);
  }
  testing::FakeComputer computer_{platform_};
  testing::FakeClock clock_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(ComputerExecTest, PrintsTheOutputExactlyAndGivesTheStatusBack) {
  computer_.AddInstance("inst-1", "RUNNING");
  channel_.Terminal([](const std::string&) { return Pieces{"\nS-M\n  a\nb  \n\nE-M:5\n"}; });
  auto status = Exec({"--", "echo", "a  b"});
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(*status, 5);
  EXPECT_EQ(out_.str(), "a\nb\n");
  const auto typed = channel_.Messages().at(1)["params"]["data"].get<std::string>();
  EXPECT_NE(typed.find("su - veldrin -c 'echo a  b'"), std::string::npos) << typed;
}

TEST_F(ComputerExecTest, DefaultInstanceIsChosenBeforeTheUsageError) {
  computer_.AddInstance("inst-1", "RUNNING");
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, {"inst-1"}, {"inst-1", "--"}}) {
    SCOPED_TRACE(words.size());
    auto status = Exec(words);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(),
              "usage: veldrin computer exec [instance-id] [-u user] -- <command>");
  }
  EXPECT_EQ(platform_.Count("GET", "/v1/computer/instances"), 1u);
  EXPECT_TRUE(out_.str().empty());
}

TEST_F(ComputerExecTest, AFailedRunIsExplainedByTheInstanceState) {
  computer_.AddInstance("inst-2", "STOPPED");
  auto status = Exec({"inst-2", "--", "ls"});
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Text().starts_with(
      "exec on instance inst-2: instance inst-2 is not running (state STOPPED)"))
      << status.error().Text();
  EXPECT_NE(status.error().Text().find("dial instance channel"), std::string::npos);
}

}  // namespace
}  // namespace veldrin::remote
