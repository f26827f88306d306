#include "instances/upload.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "instances/upload_names.h"
#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_platform.h"
#include "support/fake_storage.h"
#include "support/scripted_files.h"

namespace veldrin::instances {
namespace {

using testing::FakePlatform;
using testing::FakeReply;
using testing::FakeStorage;
using testing::FakeUpload;
using testing::ScriptedFile;
using testing::ScriptedFiles;

std::string Bytes(size_t size) { return testing::PatternBytes(size); }

// A platform with its storage model for one row of a table, so rows never see each other's
// sessions.
struct Stand {
  Stand() { settings::Settings().base_url = platform.base_url(); }
  size_t ChunksSent() const {
    size_t n = 0;
    for (const auto& r : platform.Requests()) n += r.path.find("/chunks/") != std::string::npos;
    return n;
  }
  FakePlatform platform;
  FakeStorage storage{platform};
};

class UploadTest : public testing::CleanEnvTest {
 protected:
  void SetUp() override {
    settings::Settings().base_url = platform_.base_url();
    settings::Settings().access_token = "user-token";
  }

  util::Result<UploadedFile> Upload(const std::string& path,
                                    const UploadFileSystem* files = nullptr) {
    return UploadFile(util::Context(), path, err_, UploadOptions{files});
  }
  FakePlatform platform_;
  FakeStorage storage_{platform_};
  std::ostringstream err_;
};

TEST_F(UploadTest, ChunksAreFullExceptTheLastAndArriveInOrder) {
  const struct {
    const char* what;
    size_t size;
    std::string chunk_size;  // the session answer's member, as JSON; empty: absent
    std::vector<size_t> chunks;
  } cases[] = {
      {"exactly one default chunk", 524'288, "", {524'288}},
      {"one byte more, chunk size 0", 524'289, "0", {524'288, 1}},
      {"one byte more, chunk size -1", 524'289, "-1", {524'288, 1}},
      {"a tiny chunk size", 10, "4", {4, 4, 2}},
      {"a chunk size far above the file", 5, "2147483647", {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string content = Bytes(c.size);
    const std::string path = dir.WriteFile("data.bin", content);
    Stand stand;
    stand.storage.ChunkSize(c.chunk_size);
    std::ostringstream err;

    auto file = UploadFile(util::Context(), path, err);
    ASSERT_TRUE(file) << file.error().Text();
    EXPECT_EQ(file->file_name, "data.bin");
    EXPECT_EQ(file->mime_type, "application/octet-stream");
    EXPECT_EQ(file->storage_path, "stored/attachments/data.bin");

    const auto uploads = stand.storage.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].request_body,
              "{\"path\":\"attachments/data.bin\",\"size\":" + std::to_string(c.size) +
                  ",\"mime_type\":\"application/octet-stream\"}");
    EXPECT_TRUE(uploads[0].completed);
    EXPECT_EQ(uploads[0].Assembled(), content);
    std::vector<int64_t> order;
    std::vector<size_t> sizes;
    std::string progress;
    for (const auto& [index, bytes] : uploads[0].chunks) sizes.push_back(bytes.size());
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      order.push_back(static_cast<int64_t>(i));
      progress += "Uploading data.bin: chunk " + std::to_string(i + 1) + "/" +
                  std::to_string(c.chunks.size()) + "\n";
    }
    EXPECT_EQ(uploads[0].arrivals, order);
    EXPECT_EQ(sizes, c.chunks);
    EXPECT_EQ(err.str(), progress);
  }
}

TEST_F(UploadTest, RequestsCarryTheEscapedSessionIdAndRawChunkBytes) {
  const std::string path = home_.WriteFile("notes.txt", "hello");
  ASSERT_TRUE(Upload(path));
  const auto requests = platform_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, kUploadSessionPath);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].target, "/v1/storage/uploads/up%2F1/chunks/0");
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(requests[1].Header("Content-Length"), "5");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer user-token");
  EXPECT_FALSE(requests[1].HasHeader("Accept"));
  EXPECT_EQ(requests[1].body, "hello");
  EXPECT_EQ(requests[2].target, "/v1/storage/uploads/up%2F1/complete");
  EXPECT_EQ(requests[2].body, "");
}

TEST_F(UploadTest, ChunkAnswersOutside2xxStopTheUploadBeforeCompletion) {
  const struct {
    const char* what;
    FakeReply reply;    // for chunk 1 of 3
    std::string error;  // empty: the upload succeeds; else the start of the error
  } cases[] = {
      {"200", FakeReply{200, ""}, ""},
      {"201", FakeReply{201, "{}"}, ""},
      {"204", FakeReply{204, ""}, ""},
      {"304", FakeReply{304, ""}, "send chunk 1: the platform answered with status 304"},
      {"500, not retried", FakeReply{500, "busy"},
       "send chunk 1: the platform answered with status 500"},
      {"no answer", FakeReply{.drop = true}, "send chunk 1: "},
  };
  const std::string path = home_.WriteFile("data.bin", Bytes(10));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stand stand;
    stand.storage.ChunkSize("4");
    stand.storage.ChunkReply(1, c.reply);
    if (c.error.empty()) stand.storage.ChunkStatus(c.reply.status);

    auto file = Upload(path);
    const auto uploads = stand.storage.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    if (c.error.empty()) {
      ASSERT_TRUE(file) << file.error().Text();
      EXPECT_TRUE(uploads[0].completed);
      continue;
    }
    ASSERT_FALSE(file);
    EXPECT_TRUE(file.error().Text().starts_with(c.error)) << file.error().Text();
    EXPECT_FALSE(uploads[0].completed);
    EXPECT_EQ(stand.platform.Count("POST", "/v1/storage/uploads/up%2F1/chunks/1"), 1u);
    EXPECT_EQ(stand.platform.Count("POST", "/v1/storage/uploads/up%2F1/chunks/2"), 0u);
  }
}

TEST_F(UploadTest, TheStoragePathPrefersDataThenTheTopLevelThenTheRemotePath) {
  const struct {
    const char* body;
    const char* storage_path;
  } cases[] = {
      {R"({"storage_path":"top"})", "top"},
      {R"({"data":{"storage_path":"inner"}})", "inner"},
      {R"({"storage_path":"top","data":{"storage_path":"inner"}})", "inner"},
      {R"({"storage_path":"top","data":{"storage_path":""}})", "top"},
      {R"({"storage_path":"","data":null})", "attachments/notes.txt"},
      {R"({})", "attachments/notes.txt"},
      {"", "attachments/notes.txt"},
  };
  const std::string path = home_.WriteFile("notes.txt", "hello");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    storage_.CompleteReply(FakeReply{200, c.body});
    auto file = Upload(path);
    ASSERT_TRUE(file) << file.error().Text();
    EXPECT_EQ(file->storage_path, c.storage_path);
  }
}

TEST_F(UploadTest, SessionAndCompletionFailuresAreWrappedAndStopTheUpload) {
  const struct {
    const char* what;
    std::optional<FakeReply> open;
    std::string chunk_size;
    std::optional<FakeReply> complete;
    std::string error;
    size_t chunks_sent;
  } cases[] = {
      {"refused session", FakeReply{401, "no entry"}, "", std::nullopt,
       "open upload session: API error (status 401): no entry", 0},
      {"no session id", FakeReply{200, R"({"chunk_size":4})"}, "", std::nullopt,
       "the platform gave no upload session id", 0},
      {"chunk size past 32 bits", std::nullopt, "2147483648", std::nullopt,
       "open upload session: decode API reply: field chunk_size: 2147483648 is outside the 32-bit "
       "range",
       0},
      {"chunk size below 32 bits", std::nullopt, "-2147483649", std::nullopt,
       "open upload session: decode API reply: field chunk_size: -2147483649 is outside the 32-bit "
       "range",
       0},
      {"chunk size past 64 bits", std::nullopt, "18446744073709551615", std::nullopt,
       "open upload session: decode API reply: field chunk_size: 18446744073709551615 is outside "
       "the 32-bit range",
       0},
      {"refused completion", std::nullopt, "", FakeReply{409, "incomplete"},
       "complete upload: API error (status 409): incomplete", 1},
      {"completion data not an object", std::nullopt, "", FakeReply{200, R"({"data":"x"})"},
       "complete upload: decode API reply: cannot read string as upload reply data", 1},
  };
  const std::string path = home_.WriteFile("notes.txt", "hello");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stand stand;
    if (c.open) stand.storage.OpenReply(*c.open);
    stand.storage.ChunkSize(c.chunk_size);
    if (c.complete) stand.storage.CompleteReply(*c.complete);
    auto file = Upload(path);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().Text(), c.error);
    EXPECT_EQ(stand.ChunksSent(), c.chunks_sent);
  }
}

TEST_F(UploadTest, LocalPathsThatAreNoFileWithContentSendNothing) {
  home_.WriteFile("folder/inside.txt", "x");
  home_.WriteFile("empty.txt", "");
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {home_.Join("missing.txt"),
       "stat " + home_.Join("missing.txt") + ": No such file or directory"},
      {home_.Join("folder"), home_.Join("folder") + " is a folder, not a file"},
      {home_.Join("empty.txt"), home_.Join("empty.txt") + " is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = Upload(c.path);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().Text(), c.error);
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(UploadTest, TheTypeComesFromTheExtensionElseFromTheWholeFilesFirstBytes) {
  const struct {
    std::string name;
    std::string content;
    std::string stored_name;
    std::string mime_type;
  } cases[] = {
      {"report.PDF", "hello", "report.PDF", "application/pdf"},
      {"notes", "plain words\n", "notes", "text/plain; charset=utf-8"},
      {"blob.unknownext", Bytes(600), "blob.unknownext", "application/octet-stream"},
      {"picture", "\x89PNG\r\n\x1A\n" + Bytes(700), "picture", "image/png"},
      {"we:ird*na?me.png", "not really a picture", "we_ird_na_me.png", "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = home_.WriteFile(c.name, c.content);
    auto file = Upload(path);
    ASSERT_TRUE(file) << file.error().Text();
    EXPECT_EQ(file->file_name, c.stored_name);
    EXPECT_EQ(file->mime_type, c.mime_type);
    const FakeUpload upload = storage_.Uploads().back();
    EXPECT_EQ(upload.path, "attachments/" + c.stored_name);
    EXPECT_EQ(upload.mime_type, c.mime_type);
    // The bytes read for the type are sent too.
    EXPECT_EQ(upload.Assembled(), c.content);
  }
}

TEST_F(UploadTest, ShortReadsStillFillEachChunkAndTheTypeSample) {
  ScriptedFiles files;
  const std::string content = "\x89PNG\r\n\x1A\n" + Bytes(8);
  files.files["slow"] = ScriptedFile{{false, 16}, content, 3};
  storage_.ChunkSize("5");
  auto file = Upload("slow", &files);
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(file->mime_type, "image/png");
  const FakeUpload upload = storage_.Uploads().at(0);
  EXPECT_EQ(upload.Assembled(), content);
  std::vector<size_t> sizes;
  for (const auto& [index, bytes] : upload.chunks) sizes.push_back(bytes.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{5, 5, 5, 1}));
}

// GCC 12 at -O2 takes the strings of this table's last row for uninitialised on the path that
// unwinds a throwing initialiser (a false report); the table stays a table.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_F(UploadTest, AFileThatChangesOrFailsWhileReadStopsBeforeCompletion) {
  // "x.bin" has no type of its own, so it is sniffed and read again from the start; "x.txt" is
  // typed by its name.
  const struct {
    const char* what;
    std::string path;
    ScriptedFile file;
    std::string error;
    size_t sessions;  // upload sessions opened
    size_t chunks;    // chunks sent
  } cases[] = {
      {"shrank",
       "x.bin",
       {{false, 10}, Bytes(7)},
       "x.bin shrank while it was uploaded: it ended after 7 of 10 bytes",
       1,
       1},
      {"grew",
       "x.bin",
       {{false, 8}, Bytes(10)},
       "x.bin grew while it was uploaded: it is longer than the 8 bytes announced",
       1,
       2},
      {"read failure in a chunk",
       "x.txt",
       {{false, 10}, Bytes(10), SIZE_MAX, 4},
       "read: scripted failure",
       1,
       1},
      {"read failure while typing",
       "x.bin",
       {{false, 10}, Bytes(10), SIZE_MAX, 0},
       "read: scripted failure",
       0,
       0},
      {"no way back after typing",
       "x.bin",
       {{false, 10}, Bytes(10), SIZE_MAX, std::nullopt, true},
       "go back to the start after reading the file type: seek: scripted failure",
       0,
       0},
      {"cannot be opened",
       "x.bin",
       {{false, 10}, Bytes(10), SIZE_MAX, std::nullopt, false, true},
       "open x.bin: scripted refusal",
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stand stand;
    stand.storage.ChunkSize("4");
    ScriptedFiles files;
    files.files[c.path] = c.file;
    auto file = Upload(c.path, &files);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().Text(), c.error);
    const auto uploads = stand.storage.Uploads();
    ASSERT_EQ(uploads.size(), c.sessions);
    if (c.sessions == 0) continue;
    EXPECT_FALSE(uploads[0].completed);
    EXPECT_EQ(uploads[0].chunks.size(), c.chunks);
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST_F(UploadTest, FilesAbove500MiBAreWarnedAboutAndStillUploaded) {
  const struct {
    int64_t size;
    std::string warning;
  } cases[] = {
      {524'288'000, ""},
      {524'288'001, "Warning: big.bin is large (500.0 MiB); its upload may take a while\n"},
      {3 * 524'288'000LL, "Warning: big.bin is large (1500.0 MiB); its upload may take a while\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ScriptedFiles files;
    // The open fails, so the upload is seen to go on without sending half a gigabyte.
    files.files["big.bin"] = ScriptedFile{{false, c.size}, "", SIZE_MAX, std::nullopt, false, true};
    err_.str("");
    auto file = Upload("big.bin", &files);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().Text(), "open big.bin: scripted refusal");
    EXPECT_EQ(files.opened, std::vector<std::string>{"big.bin"});
    EXPECT_EQ(err_.str(), c.warning);
  }
}

TEST_F(UploadTest, AListStopsAtTheFirstFailureAndKeepsTheEarlierRecords) {
  const std::string first = home_.WriteFile("a.txt", "first");
  const std::string missing = home_.Join("b.txt");
  const std::string third = home_.WriteFile("c.txt", "third");
  std::vector<UploadedFile> out;
  auto st = UploadFileForCommand(util::Context(), {first, missing, third}, out, err_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "upload " + missing + ": stat " + missing + ": No such file or directory");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].file_name, "a.txt");
  EXPECT_EQ(out[0].storage_path, "stored/attachments/a.txt");
  EXPECT_EQ(err_.str(),
            "Uploading a.txt: chunk 1/1\nUploaded " + first + " to stored/attachments/a.txt\n");
  const auto uploads = storage_.Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].Assembled(), "first");
}

TEST_F(UploadTest, AListUploadsEveryFileInOrderAndAnEmptyListSendsNothing) {
  std::vector<UploadedFile> out;
  ASSERT_TRUE(UploadFileForCommand(util::Context(), {}, out, err_));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(platform_.Requests().empty());
  EXPECT_EQ(err_.str(), "");

  const std::string one = home_.WriteFile("one.md", "# one");
  const std::string two = home_.WriteFile("two.json", "{}");
  // The platform's text is escaped on its way to the terminal.
  storage_.CompleteReply(FakeReply{200, "{\"storage_path\":\"s/\\u001b[2J\"}"});
  ASSERT_TRUE(UploadFileForCommand(util::Context(), {one, two}, out, err_));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].file_name, "one.md");
  EXPECT_EQ(out[0].mime_type, "text/markdown; charset=utf-8");
  EXPECT_EQ(out[1].file_name, "two.json");
  EXPECT_EQ(out[1].mime_type, "application/json");
  EXPECT_EQ(out[1].storage_path, "s/\x1b[2J");
  EXPECT_EQ(err_.str(), "Uploading one.md: chunk 1/1\nUploaded " + one +
                            " to s/\\x1b[2J\nUploading two.json: chunk 1/1\nUploaded " + two +
                            " to s/\\x1b[2J\n");
}

TEST(StoredFileNames, UnsafeCharactersBecomeUnderscoresAndTheExtensionIsTheLastDot) {
  const struct {
    std::string path;
    std::string name;
    std::string extension;
  } cases[] = {
      {"dir/notes.txt", "notes.txt", ".txt"},
      {"C:\\Users\\me\\a.b.tar.gz", "a.b.tar.gz", ".gz"},
      {"mixed/seps\\last.md", "last.md", ".md"},
      {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h", ""},
      {"tab\there\x01\x7F.md", "tab_here__.md", ".md"},
      {std::string("nul\0byte", 8), "nul_byte", ""},
      {"na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.txt", "na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.txt", ".txt"},
      {"", "_", ""},
      {".", "_", "."},
      {"..", "_", "."},
      {"dir/", "_", ""},
      {".bashrc", ".bashrc", ".bashrc"},
      {"archive.", "archive.", "."},
      {"dir.d/file", "file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(StoredFileName(c.path), c.name);
    EXPECT_EQ(PathExtension(c.path), c.extension);
  }
}

}  // namespace
}  // namespace veldrin::instances
