/*
 * Tests the fs write path from its parts up to the whole command: the chunk size, the temporary
 * suffix, StreamWrite, the progress display and then RunFsWrite. StreamWrite pulls from a
 * ContentReader, cuts the bytes into chunks and sends each as its own base64 request. RunFsWrite
 * picks the source, streams to a temporary path and renames it, or writes the target directly, and
 * removes the temporary file after a failure once something landed. The fake service's record of
 * calls is what most checks read, so tests that run several cases clear it between them.
 */
#include "remote/fs_write.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "fs_fixture.h"
#include "remote/fs_names.h"
#include "support/temp_dir.h"
#include "util/base64url.h"

namespace veldrin::remote {
namespace {

namespace names = fs_names;
using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Bytes that are not all alike, so a chunk out of place shows.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The i / 251 term is what tells chunks apart. i * 7 alone repeats every 256 bytes, so chunks of
  // 1024 would all be equal; with it, byte 0 is 0 and byte 1024 is 7168 + 4, which leaves 4.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Reads from a text in pieces of at most `piece` bytes, as a pipe hands them out.
ContentReader PiecesOf(const std::string& text, size_t piece = 1000) {
  // The position is shared, so a copy of the reader goes on where the first one stopped. The text
  // is held by value, so a temporary may be passed in.
  auto at = std::make_shared<size_t>(0);
  return [text, piece, at](char* buf, size_t size) -> util::Result<size_t> {
    // Zero comes back once the text is used up, and that is how the reader reports the end. With
    // pieces of 1000 bytes a chunk of 1024 takes more than one read, so the code under test has to
    // fill its chunks across short reads.
    const size_t n = std::min({size, piece, text.size() - *at});
    std::copy_n(text.data() + *at, n, buf);
    *at += n;
    return n;
  };
}

// The pipe's read end as standard input: `content` written, the write end closed.
struct StdinPipe {
  // The object has to outlive the run that reads from fd(), because its destructor closes the read
  // end.
  int fds[2] = {-1, -1};
  explicit StdinPipe(const std::string& content) {
    EXPECT_EQ(::pipe(fds), 0);
    // Nobody reads yet at this point, so the content must fit into the pipe's buffer or the write
    // would block. Closing the write end afterwards lets the reader see the end of the content.
    EXPECT_EQ(::write(fds[1], content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    ::close(fds[1]);
  }
  ~StdinPipe() { ::close(fds[0]); }
  int fd() const { return fds[0]; }
};

class FsWriteTest : public FsTest {
 protected:
  FsWriteOptions FileSource(const std::string& content) {
    FsWriteOptions options;
    // The name is fixed, so all options made this way within a test point at the same local path.
    options.local_file = dir_.WriteFile("local.bin", content);
    return options;
  }
  // The content of the write requests, decoded and joined.
  std::string Written() const {
    std::string all;
    for (const auto& c : CallsOf(names::kWrite)) {
      // Each request is decoded before joining, because each carries its own padding and padding
      // in the middle of a joined text would not decode.
      all += *util::Base64UrlDecode(Unpad(c.params["content"].get<std::string>()));
    }
    return all;
  }
  // Converts standard base64 to what Base64UrlDecode takes: besides dropping the padding it swaps
  // the two characters that differ, so "+/8=" becomes "-_8".
  static std::string Unpad(std::string text) {
    for (char& ch : text) {
      if (ch == '+') ch = '-';
      if (ch == '/') ch = '_';
    }
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
  }
  // The second request, a write of the second chunk, fails; every other one succeeds.
  void FailTheSecondCall() {
    service_.answer = [this](const std::string&, const Json&) -> util::Result<std::string> {
      // The fake service records a call before it asks for the answer, so the size is already 2
      // during the second call. A removal sent after the failure is the third call and succeeds.
      if (service_.calls.size() == 2) return util::Fail(util::Error("fs/write: full"));
      return std::string("{}");
    };
  }
  testing::TempDir dir_;
};

// A positive option wins over the environment, and either is clamped to 1024 through 8388608: 100
// becomes 1024 and 20000000 becomes 8388608. A zero or negative option falls through to the
// environment. A value there that is empty, negative, too large to parse or followed by other
// characters, as in "12k", gives the default of 524288.
TEST(WriteChunkSize, ClampsTheOptionElseReadsTheEnvironmentElseTheDefault) {
  const struct {
    int64_t option;
    const char* env;  // nullptr: unset
    int64_t size;
  } cases[] = {
      {0, nullptr, 524288},
      {100, nullptr, 1024},
      {20000000, nullptr, 8388608},
      {5000, "65536", 5000},
      {0, "65536", 65536},
      {0, "10", 1024},
      {0, "99999999", 8388608},
      {0, "abc", 524288},
      {0, "-5", 524288},
      {0, "", 524288},
      {0, "12k", 524288},
      {-3, nullptr, 524288},
      {0, "99999999999999999999999", 524288},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.option << " " << (c.env ? c.env : "(unset)"));
    testing::ScopedEnv env;
    if (c.env) {
      env.Set(names::kChunkSizeEnv, c.env);
    } else {
      env.Unset(names::kChunkSizeEnv);
    }
    EXPECT_EQ(ResolveWriteChunkSize(c.option), c.size);
  }
}

TEST(AtomicTempSuffix, CarriesTheTimeThePidAndTwelveHexDigits) {
  testing::FakeClock clock;
  clock.SetWall(platform::SystemTime(std::chrono::nanoseconds(1700000000123456789)));
  const std::string a = AtomicTempSuffix(clock);
  EXPECT_TRUE(
      std::regex_match(a, std::regex(R"(\.veldrin-tmp-1700000000123456789-\d+-[0-9a-f]{12})")))
      << a;
  // The test does not move the clock and the process id is the same, so the hex digits alone have
  // to make the two suffixes differ.
  EXPECT_NE(a, AtomicTempSuffix(clock));
}

// A size option of 0 takes the default of 524288, so 1200000 bytes make two full chunks and a last
// one of 151424. The reader gives at most 1000 bytes at a time, which must not lead to smaller
// requests.
TEST_F(FsWriteTest, StreamSendsFullChunksEachEncodedOnItsOwn) {
  const std::string content = Pattern(1200000);
  auto result = StreamWrite(service_, "/t.tmp", PiecesOf(content), false, false, 0, nullptr);
  ASSERT_TRUE(result.status);
  EXPECT_TRUE(result.wrote);
  const auto writes = CallsOf(names::kWrite);
  ASSERT_EQ(writes.size(), 3u);
  const size_t sizes[] = {524288, 524288, 151424};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string text = writes[i].params["content"];
    // 524288 is not a multiple of 3, so each full chunk ends in padding of its own. Encoding the
    // whole content once and cutting the text would give different requests.
    EXPECT_EQ(text, util::Base64Encode(content.substr(i * 524288, sizes[i])));
    EXPECT_EQ(writes[i].params["path"], "/t.tmp");
    EXPECT_EQ(writes[i].params["encoding"], "base64");
    EXPECT_EQ(writes[i].params["append"], i != 0);
    // The five members are path, content, encoding, createParents and append.
    EXPECT_EQ(writes[i].params.size(), 5u);
  }
  EXPECT_EQ(Written(), content);
}

// createParents and the caller's append hold for the first request. The later ones always append,
// since with append false the second chunk would replace the first.
TEST_F(FsWriteTest, StreamCarriesTheFirstRequestOptionsOnTheFirstChunkOnly) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append);
    service_.calls.clear();
    ASSERT_TRUE(
        StreamWrite(service_, "/t", PiecesOf(Pattern(2500)), true, append, 1024, nullptr).status);
    const auto writes = CallsOf(names::kWrite);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].params["createParents"], true);
    EXPECT_EQ(writes[0].params["append"], append);
    for (size_t i = 1; i < 3; ++i) {
      EXPECT_EQ(writes[i].params["createParents"], false);
      EXPECT_EQ(writes[i].params["append"], true);
    }
  }
}

// A reader that is at its end from the start still leads to one request, so that writing nothing
// creates or empties the target. Its failure has a text of its own, without a chunk index or size.
TEST_F(FsWriteTest, AnEmptyStreamStillSendsOneEmptyRequest) {
  auto result = StreamWrite(service_, "/t", PiecesOf(""), true, true, 0, nullptr);
  ASSERT_TRUE(result.status);
  EXPECT_TRUE(result.wrote);
  ASSERT_EQ(service_.calls.size(), 1u);
  EXPECT_EQ(service_.calls[0].params, (Json{{"path", "/t"},
                                            {"content", ""},
                                            {"encoding", "base64"},
                                            {"createParents", true},
                                            {"append", true}}));

  service_.answer = [](const std::string&, const Json&) -> util::Result<std::string> {
    return util::Fail(util::Error("fs/write: read-only"));
  };
  result = StreamWrite(service_, "/t", PiecesOf(""), false, false, 0, nullptr);
  ASSERT_FALSE(result.status);
  EXPECT_FALSE(result.wrote);
  EXPECT_EQ(result.status.error().Text(), "write an empty content: fs/write: read-only");
}

// 5000 bytes in chunks of 2048 give 2048, 2048 and 904. `wrote` tells the caller whether anything
// reached the service, so it is false when chunk 0 fails and true when chunk 2 does.
TEST_F(FsWriteTest, AFailedChunkNamesItsIndexAndSizeAndWhetherAnEarlierOneLanded) {
  for (size_t failing : {0u, 2u}) {
    SCOPED_TRACE(failing);
    service_.calls.clear();
    service_.answer = [this, failing](const std::string&,
                                      const Json&) -> util::Result<std::string> {
      if (service_.calls.size() == failing + 1) return util::Fail(util::Error("fs/write: full"));
      return std::string("{}");
    };
    auto result = StreamWrite(service_, "/t", PiecesOf(Pattern(5000)), false, false, 2048, nullptr);
    ASSERT_FALSE(result.status);
    EXPECT_EQ(result.wrote, failing > 0);
    EXPECT_EQ(result.status.error().Text(), failing == 0
                                                ? "write chunk 0 (2048 bytes): fs/write: full"
                                                : "write chunk 2 (904 bytes): fs/write: full");
    // Nothing more is sent after the failed chunk, as a later one would leave a gap in the file.
    EXPECT_EQ(service_.calls.size(), failing + 1);
  }
}

// The first read gives 100 bytes and the second fails while the chunk of 1024 is still filling.
// Those 100 bytes go out as a short chunk before the error is returned, which is why `wrote` is
// true.
TEST_F(FsWriteTest, AReadErrorSendsWhatWasReadThenFails) {
  int reads = 0;
  ContentReader read = [&reads](char* buf, size_t size) -> util::Result<size_t> {
    if (++reads == 2) return util::Fail(util::Error("read: Input/output error"));
    std::fill_n(buf, std::min<size_t>(size, 100), 'x');
    return std::min<size_t>(size, 100);
  };
  auto result = StreamWrite(service_, "/t", read, false, false, 1024, nullptr);
  ASSERT_FALSE(result.status);
  EXPECT_TRUE(result.wrote);
  EXPECT_EQ(result.status.error().Text(), "read the content: read: Input/output error");
  EXPECT_EQ(Written(), std::string(100, 'x'));
}

TEST(WriteProgress, WithoutATerminalWritesEverySixteenthChunk) {
  testing::FakeClock clock;
  std::ostringstream err;
  WriteProgress progress(err, false, std::nullopt, clock);
  // Report takes the index from zero and the bytes sent so far, so the 16th chunk is index 15 with
  // 16 * 1024 = 16384 bytes. After 40 chunks the next line, at 48, is not reached.
  for (int64_t i = 0; i < 40; ++i) progress.Report(i, (i + 1) * 1024);
  EXPECT_EQ(err.str(), "wrote 16 chunks, 16384 bytes\nwrote 32 chunks, 32768 bytes\n");
}

// The first report draws at once, the one after 99 ms is dropped, and the one at 100 ms draws
// again. The leading carriage return lets each drawing overwrite the last. Without a known total
// there is no share to show, so the line gives the bytes alone.
TEST(WriteProgress, OnATerminalRedrawsAtMostEveryTenthOfASecond) {
  testing::FakeClock clock;
  std::ostringstream err, unknown;
  WriteProgress progress(err, true, 3000, clock);
  WriteProgress stream(unknown, true, std::nullopt, clock);
  progress.Report(0, 1000);
  stream.Report(0, 1000);
  clock.Advance(std::chrono::milliseconds(99));
  progress.Report(1, 2000);
  clock.Advance(std::chrono::milliseconds(1));
  progress.Report(2, 3000);
  EXPECT_EQ(err.str(),
            "\rwriting: 1 chunks, 1000 of 3000 bytes (33%)"
            "\rwriting: 3 chunks, 3000 of 3000 bytes (100%)");
  EXPECT_EQ(unknown.str(), "\rwriting: 1 chunks, 1000 bytes");
}

TEST_F(FsWriteTest, AnAtomicFileWriteGoesToATemporaryPathRenamedOverTheTarget) {
  const std::string content = Pattern(1200000);
  FsWriteOptions options = FileSource(content);
  ASSERT_TRUE(RunFsWrite({}, Io(), {"i-1", "/home/u/big.bin"}, options)) << err_.str();
  const auto writes = CallsOf(names::kWrite);
  ASSERT_EQ(writes.size(), 3u);
  const std::string tmp = writes[0].params["path"];
  // The temporary path is the target with a suffix, so both lie in the same folder.
  EXPECT_THAT(tmp, StartsWith("/home/u/big.bin.veldrin-tmp-"));
  for (const auto& w : writes) EXPECT_EQ(w.params["path"], tmp);
  EXPECT_EQ(Written(), content);
  // Three writes and then the rename, which has to come last: until then the target keeps its old
  // content.
  ASSERT_EQ(service_.calls.size(), 4u);
  EXPECT_EQ(service_.calls[3].method, names::kRename);
  EXPECT_EQ(service_.calls[3].params, (Json{{"path", tmp}, {"newPath", "/home/u/big.bin"}}));
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "Wrote 1200000 bytes to /home/u/big.bin\n");
  EXPECT_EQ(closes_, 1);
}

// Appending only makes sense on the target itself, so `--append` switches the temporary path off
// even though `atomic` still has its default of true. 3000 bytes in chunks of 1024 make three
// writes, and a fourth call would be a rename.
TEST_F(FsWriteTest, DirectModesWriteTheTargetItself) {
  const struct {
    const char* name;
    bool append;
    bool append_given;
    bool atomic;
    bool atomic_given;
  } cases[] = {
      {"--append alone", true, true, true, false},
      {"--atomic=false", false, false, false, true},
      {"--atomic=false --append", true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.calls.clear();
    FsWriteOptions options = FileSource(Pattern(3000));
    options.chunk_size = 1024;
    options.append = c.append;
    options.append_given = c.append_given;
    options.atomic = c.atomic;
    options.atomic_given = c.atomic_given;
    ASSERT_TRUE(RunFsWrite({}, Io(), {"i-1", "/t"}, options));
    ASSERT_EQ(service_.calls.size(), 3u) << "no rename";
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(service_.calls[i].params["path"], "/t");
      // The first write follows the option, so without append it replaces the old content, and the
      // later ones add to it.
      EXPECT_EQ(service_.calls[i].params["append"], i == 0 ? c.append : true);
    }
  }
}

// Each case changes fresh options or streams through `set` and must fail before the dial, so a
// wrong command line does not cost a connection.
TEST_F(FsWriteTest, RefusalsComeBeforeAnyChannel) {
  // Writing a file inside it is what creates the folder used as a local file below.
  dir_.WriteFile("folder/x", "");
  const std::string empty_file = dir_.WriteFile("empty", "");
  const int empty_fd = ::open(empty_file.c_str(), O_RDONLY | O_CLOEXEC);
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const struct {
    const char* name;
    std::function<void(FsWriteOptions&, FsIo&)> set;
    std::string error;
  } cases[] = {
      {"a missing local file", [&](FsWriteOptions& o, FsIo&) { o.local_file = dir_.Join("nope"); },
       "look up local file " + dir_.Join("nope") + ": stat " + dir_.Join("nope") +
           ": No such file or directory"},
      {"a local folder", [&](FsWriteOptions& o, FsIo&) { o.local_file = dir_.Join("folder"); },
       "local file " + dir_.Join("folder") + " is not a regular file (mode drwx"},
      {"no source and a character device",
       [&](FsWriteOptions&, FsIo& io) { io.stdin_fd = null_fd; },
       "nothing to write: give --content, --file or --stdin, or pipe the content in"},
      {"no source and a closed standard input", [](FsWriteOptions&, FsIo& io) { io.stdin_fd = -1; },
       "nothing to write: give --content, --file or --stdin, or pipe the content in"},
      {"no source and an empty file", [&](FsWriteOptions&, FsIo& io) { io.stdin_fd = empty_fd; },
       "standard input is an empty file: nothing to write"},
      {"--atomic and --append with a file",
       [&](FsWriteOptions& o, FsIo&) {
         o.local_file = dir_.WriteFile("a", "a");
         // Append alone would be accepted with a file; the refusal needs `--atomic` to be given as
         // well.
         o.append = o.append_given = o.atomic_given = true;
       },
       "--atomic and --append cannot be used together with --file or --stdin"},
      {"--atomic and --append with standard input",
       [&](FsWriteOptions& o, FsIo&) {
         o.from_stdin = true;
         o.append = o.append_given = o.atomic_given = true;
       },
       "--atomic and --append cannot be used together with --file or --stdin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FsWriteOptions options;
    FsIo io = Io();
    c.set(options, io);
    auto status = RunFsWrite({}, io, {"i-1", "/t"}, options);
    ASSERT_FALSE(status);
    // Only the start is compared, because the folder's mode goes on after "drwx" with bits that
    // depend on the umask.
    EXPECT_THAT(status.error().Text(), StartsWith(c.error));
  }
  EXPECT_TRUE(dialled_.empty());
  ::close(empty_fd);
  ::close(null_fd);
}

// With `--content` there is no chunking, no temporary path and no encoding step: text and encoding
// are passed on as given. That is also why append and atomic may be given together here, though
// they are refused for a file. In json mode the service's reply is printed.
TEST_F(FsWriteTest, ContentGoesInOneRequestAsGiven) {
  settings::Settings().output_mode = "json";
  service_.answer = [](const std::string&, const Json&) {
    return util::Result<std::string>(R"({"bytes":2})");
  };
  FsWriteOptions options;
  options.content = "hi";
  options.encoding = "base64";
  options.encoding_given = true;
  options.append = options.append_given = options.atomic_given = true;
  ASSERT_TRUE(RunFsWrite({}, Io(), {"i-1", "/t"}, options));
  ASSERT_EQ(service_.calls.size(), 1u);
  EXPECT_EQ(service_.calls[0].params, (Json{{"path", "/t"},
                                            {"content", "hi"},
                                            {"encoding", "base64"},
                                            {"createParents", false},
                                            {"append", true}}));
  EXPECT_EQ(out_.str(), "{\n  \"bytes\": 2\n}\n");
  EXPECT_EQ(err_.str(), "");

  // An empty --content is a content too.
  service_.calls.clear();
  options = {};
  // The optional holds an empty string, which differs from holding nothing; otherwise the run
  // would turn to standard input for its content.
  options.content = "";
  ASSERT_TRUE(RunFsWrite({}, Io(), {"i-1", "/t"}, options));
  ASSERT_EQ(service_.calls.size(), 1u);
  EXPECT_EQ(service_.calls[0].params["content"], "");
  EXPECT_EQ(service_.calls[0].params["encoding"], "utf-8");
}

TEST_F(FsWriteTest, LargeInputsAreWarnedAboutAbovetheirLimitsOnly) {
  // The limit of 131072 bytes is itself still allowed, and one byte more brings the warning.
  for (size_t n : {131072u, 131073u}) {
    SCOPED_TRACE(n);
    err_.str("");
    FsWriteOptions options;
    options.content = std::string(n, 'a');
    ASSERT_TRUE(RunFsWrite({}, Io(), {"i-1", "/t"}, options));
    const std::string warning = fmt::format(
        "Warning: the content is {} bytes, all sent in one request; --file sends it in chunks\n",
        n);
    EXPECT_EQ(err_.str().find(warning) != std::string::npos, n > 131072);
  }
  // A sparse local file around the GiB limit: its first chunk fails, so nothing is read beyond it.
  service_.answer = [](const std::string&, const Json&) -> util::Result<std::string> {
    return util::Fail(util::Error("fs/write: stop"));
  };
  for (int64_t n : {int64_t{1} << 30, (int64_t{1} << 30) + 1}) {
    SCOPED_TRACE(n);
    err_.str("");
    FsWriteOptions options = FileSource("");
    // Growing the file by its size alone writes no data, so the test can have a GiB file at little
    // cost.
    std::filesystem::resize_file(options.local_file, static_cast<uintmax_t>(n));
    ASSERT_FALSE(RunFsWrite({}, Io(), {"i-1", "/t"}, options));
    // Both sizes round to 1.00 GiB, so the same text is searched for each time and only its
    // presence may differ.
    EXPECT_EQ(err_.str().find("Warning: the local file is 1.00 GiB; the write may take long\n") !=
                  std::string::npos,
              n > (int64_t{1} << 30))
        << err_.str();
  }
}

// File content is always sent as base64, so another encoding given with it has no effect and the
// user is told so. Asking for base64 asks for what happens anyway, and there the warning stays
// away.
TEST_F(FsWriteTest, AnEncodingGivenWithAFileIsWarnedAboutAndBase64Sent) {
  FsWriteOptions options = FileSource("abc");
  options.encoding = "utf-8";
  options.encoding_given = true;
  ASSERT_TRUE(RunFsWrite({}, Io(), {"i-1", "/t"}, options));
  EXPECT_THAT(err_.str(), StartsWith("Warning: --encoding applies to --content only; the content "
                                     "is sent as base64\n"));
  EXPECT_EQ(CallsOf(names::kWrite).at(0).params["encoding"], "base64");
  EXPECT_EQ(CallsOf(names::kWrite).at(0).params["content"], "YWJj");

  err_.str("");
  options.encoding = "base64";
  ASSERT_TRUE(RunFsWrite({}, Io(), {"i-1", "/t"}, options));
  EXPECT_THAT(err_.str(), Not(HasSubstr("Warning")));
}

// A pipe is taken as the source even without `--stdin`. An empty one is a valid empty content,
// unlike an empty regular file on standard input, which is refused.
TEST_F(FsWriteTest, StandardInputIsWrittenFromAPipeAndAnEmptyPipeWritesAnEmptyFile) {
  for (const std::string& content : {std::string("piped\n"), std::string()}) {
    SCOPED_TRACE(content);
    service_.calls.clear();
    err_.str("");
    StdinPipe pipe(content);
    FsIo io = Io();
    io.stdin_fd = pipe.fd();
    ASSERT_TRUE(RunFsWrite({}, io, {"i-1", "/t"}, {}));
    const auto writes = CallsOf(names::kWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].params["content"], util::Base64Encode(content));
    EXPECT_EQ(writes[0].params["append"], false);
    ASSERT_EQ(CallsOf(names::kRename).size(), 1u);
    EXPECT_EQ(CallsOf(names::kRename)[0].params["path"], writes[0].params["path"]);
    // The size of a pipe's content is not known beforehand, and the success line comes without a
    // byte count.
    EXPECT_EQ(err_.str(), "Wrote /t\n");
  }
}

// The same kind of empty file is refused when standard input is only the fallback. With `--stdin`
// the user has asked for it, so it is written as an empty content.
TEST_F(FsWriteTest, TheStdinSwitchTakesStandardInputUnexamined) {
  const std::string empty_file = dir_.WriteFile("empty", "");
  const int fd = ::open(empty_file.c_str(), O_RDONLY | O_CLOEXEC);
  FsIo io = Io();
  io.stdin_fd = fd;
  FsWriteOptions options;
  options.from_stdin = true;
  ASSERT_TRUE(RunFsWrite({}, io, {"i-1", "/t"}, options)) << err_.str();
  ::close(fd);
  ASSERT_EQ(CallsOf(names::kWrite).size(), 1u);
  EXPECT_EQ(CallsOf(names::kWrite)[0].params["content"], "");
  EXPECT_EQ(CallsOf(names::kRename).size(), 1u);
}

TEST_F(FsWriteTest, OutsideTextModeTheSuccessRecordIsPrintedWithoutProgress) {
  settings::Settings().output_mode = "json";
  // 40 chunks are enough for two progress lines in text mode, so the empty error stream below
  // shows that they were held back.
  FsWriteOptions options = FileSource(Pattern(40 * 1024));
  options.chunk_size = 1024;
  ASSERT_TRUE(RunFsWrite({}, Io(), {"i-1", "/t"}, options));
  EXPECT_EQ(CallsOf(names::kWrite).size(), 40u);
  EXPECT_EQ(out_.str(), "{\n  \"path\": \"/t\",\n  \"success\": true\n}\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(FsWriteTest, TextModeShowsProgressLinesThenTheSuccessLine) {
  FsWriteOptions options = FileSource(Pattern(40 * 1024));
  options.chunk_size = 1024;
  ASSERT_TRUE(RunFsWrite({}, Io(), {"i-1", "/t"}, options));
  EXPECT_EQ(err_.str(),
            "wrote 16 chunks, 16384 bytes\nwrote 32 chunks, 32768 bytes\n"
            "Wrote 40960 bytes to /t\n");

  // On a terminal the progress line is ended before the success line.
  err_.str("");
  FsIo io = Io();
  io.err_is_terminal = true;
  ASSERT_TRUE(RunFsWrite({}, io, {"i-1", "/t"}, options));
  // The fake clock stands still during the run, so only the first chunk is drawn: 1024 of 40960
  // bytes is 2.5 percent, cut to 2.
  EXPECT_EQ(err_.str(), "\rwriting: 1 chunks, 1024 of 40960 bytes (2%)\nWrote 40960 bytes to /t\n");
}

// 3000 bytes in chunks of 1024 take calls 1 to 3, the last with 952 bytes, and the rename is call
// 4. When call 1 fails nothing has landed, so no removal is tried. In the other cases one removal
// follows and its outcome goes to the error stream, while the returned error stays that of the
// write or rename.
TEST_F(FsWriteTest, AFailedAtomicWriteRemovesTheTemporaryFileOnceSomethingLanded) {
  const struct {
    const char* name;
    size_t failing_call;  // 1-based
    bool removal_fails;
    std::string error;  // after the temporary path's place
    const char* note;
  } cases[] = {
      {"first chunk", 1, false, "write the file: write chunk 0 (1024 bytes): fs/write: full", ""},
      {"third chunk", 3, false, "write the file: write chunk 2 (952 bytes): fs/write: full",
       "Removed the temporary file {}\n"},
      {"third chunk, removal fails", 3, true,
       "write the file: write chunk 2 (952 bytes): fs/write: full",
       "Warning: could not remove the temporary file {}: fs/delete: gone\n"},
      {"rename", 4, false, "rename {} to /t: fs/rename: denied", "Removed the temporary file {}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.calls.clear();
    err_.str("");
    service_.answer = [&](const std::string& method, const Json&) -> util::Result<std::string> {
      // Checked first, because a removal comes after the failing call and would otherwise be
      // answered with success by the line below.
      if (method == names::kDelete && c.removal_fails)
        return util::Fail(util::Error("fs/delete: gone"));
      if (service_.calls.size() != c.failing_call) return std::string("{}");
      if (method == names::kRename) return util::Fail(util::Error("fs/rename: denied"));
      return util::Fail(util::Error("fs/write: full"));
    };
    FsWriteOptions options = FileSource(Pattern(3000));
    options.chunk_size = 1024;
    auto status = RunFsWrite({}, Io(), {"i-1", "/t"}, options);
    ASSERT_FALSE(status);
    const std::string tmp = service_.calls.at(0).params["path"];
    // The temporary path is known only after the run, so it is filled into the placeholder here.
    // Texts without a placeholder come out unchanged, as fmt ignores the spare argument.
    EXPECT_EQ(status.error().Text(), fmt::format(fmt::runtime(c.error), tmp));
    const auto removals = CallsOf(names::kDelete);
    if (c.failing_call == 1) {
      EXPECT_TRUE(removals.empty());
    } else {
      ASSERT_EQ(removals.size(), 1u);
      EXPECT_EQ(removals[0].params, (Json{{"path", tmp}}));
    }
    EXPECT_EQ(err_.str(), fmt::format(fmt::runtime(c.note), tmp));
    EXPECT_EQ(out_.str(), "");
  }
}

TEST_F(FsWriteTest, OnATerminalAFailedWriteLeavesItsProgressLineUnended) {
  FailTheSecondCall();
  FsWriteOptions options = FileSource(Pattern(3000));
  options.chunk_size = 1024;
  FsIo io = Io();
  io.err_is_terminal = true;
  ASSERT_FALSE(RunFsWrite({}, io, {"i-1", "/t"}, options));
  const std::string tmp = service_.calls.at(0).params["path"];
  // 1024 of 3000 bytes is 34 percent, cut to a whole number. The newline that ends the progress
  // line belongs to the success path, so the removal note follows on the same line.
  EXPECT_EQ(err_.str(), "\rwriting: 1 chunks, 1024 of 3000 bytes (34%)Removed the temporary file " +
                            tmp + "\n");
}

// A direct write has no temporary file to remove, and deleting the target would take away the
// user's own file. The first chunk therefore stays, no delete is sent, and with fewer than 16
// chunks there is no progress line either.
TEST_F(FsWriteTest, AFailedDirectWriteLeavesWhatLanded) {
  FailTheSecondCall();
  FsWriteOptions options = FileSource(Pattern(3000));
  options.chunk_size = 1024;
  options.atomic = false;
  options.atomic_given = true;
  ASSERT_FALSE(RunFsWrite({}, Io(), {"i-1", "/t"}, options));
  EXPECT_EQ(service_.calls.size(), 2u);
  EXPECT_TRUE(CallsOf(names::kDelete).empty());
  EXPECT_EQ(err_.str(), "");
}

}  // namespace
}  // namespace veldrin::remote
