#include "resources/drive_upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/files.h"
#include "resources/names.h"
#include "resources_fixture.h"
#include "support/fake_drive.h"
#include "support/scripted_files.h"

namespace veldrin::resources {
namespace {

using testing::FakeReply;
using testing::FakeUpload;

std::string Bytes(size_t size) { return testing::PatternBytes(size); }

class DriveUploadTest : public ResourcesTest {
 protected:
  testing::FakeDrive drive_{platform_};
};

TEST_F(DriveUploadTest, TheFileGoesInChunksOfThePlatformsSize) {
  const struct {
    const char* what;
    size_t size;
    std::string chunk_size;  // the session answer's member, as JSON; empty: absent
    std::vector<size_t> chunks;
  } cases[] = {
      {"empty file", 0, "", {}},
      {"one byte past the default", 524'289, "", {524'288, 1}},
      {"chunk size 1024", 3000, "1024", {1024, 1024, 952}},
      {"chunk size 0", 524'289, "0", {524'288, 1}},
      {"negative chunk size", 600'000, "-1", {524'288, 75'712}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakePlatform platform;
    settings::Settings().base_url = platform.base_url();
    testing::FakeDrive drive(platform);
    drive.Uploads().ChunkSize(c.chunk_size);
    const std::string content = Bytes(c.size);
    const std::string local = home_.WriteFile("data.bin", content);

    auto st = Run({"drive", "upload", local, "/my docs/data.bin"});
    ASSERT_TRUE(st) << st.error().Text();
    const std::vector<FakeUpload> uploads = drive.Uploads().Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(
        uploads[0].request_body,
        fmt::format(
            R"({{"path":"/my docs/data.bin","size":{},"mime_type":"application/octet-stream"}})",
            c.size));
    std::vector<size_t> sizes;
    for (const auto& [index, bytes] : uploads[0].chunks) sizes.push_back(bytes.size());
    EXPECT_EQ(sizes, c.chunks);
    EXPECT_EQ(uploads[0].Assembled(), content);
    EXPECT_TRUE(uploads[0].completed);

    std::string progress;
    for (size_t i = 1; i <= c.chunks.size(); ++i)
      progress += fmt::format("\rUploaded {} chunk(s)", i);
    EXPECT_EQ(err_.str(), progress + "\n");
    EXPECT_EQ(out_.str(), fmt::format("Uploaded {} to /my docs/data.bin\n", local));
  }
}

TEST_F(DriveUploadTest, OnlyA2xxAcceptsAChunkAndAFailureStopsTheUpload) {
  const struct {
    int status;
    bool ok;
  } cases[] = {{201, true}, {204, true}, {304, false}, {400, false}, {409, false}, {500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    testing::FakePlatform platform;
    settings::Settings().base_url = platform.base_url();
    testing::FakeDrive drive(platform);
    drive.Uploads().ChunkSize("1000");
    // No body: a 304 may carry none.
    drive.Uploads().ChunkReply(1, FakeReply{c.status, ""});
    const std::string local = home_.WriteFile("data.bin", Bytes(2500));

    auto st = Run({"drive", "upload", local, "d.bin"});
    size_t chunk_requests = 0;
    for (const auto& r : platform.Requests())
      chunk_requests += r.path.find("/chunks/") != std::string::npos;
    const auto uploads = drive.Uploads().Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    if (c.ok) {
      ASSERT_TRUE(st) << st.error().Text();
      EXPECT_EQ(chunk_requests, 3u);
      EXPECT_TRUE(uploads[0].completed);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(),
                fmt::format("send chunk 1: the platform answered with status {}", c.status));
      // No second try of the chunk, no later chunk and no completion.
      EXPECT_EQ(chunk_requests, 2u);
      EXPECT_FALSE(uploads[0].completed);
      EXPECT_EQ(out_.str(), "");
    }
  }
}

TEST_F(DriveUploadTest, TheCompletionAnswerMustBeAnObjectOrNothing) {
  const struct {
    const char* body;
    bool ok;
  } cases[] = {
      {"", true}, {"null", true}, {R"({"id":"f1"})", true}, {"[1,2]", false}, {R"("done")", false}};
  const std::string local = home_.WriteFile("a.txt", "hello");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    drive_.Uploads().CompleteReply(FakeReply{200, c.body});
    auto st = Run({"drive", "upload", local, "a.txt"});
    EXPECT_EQ(static_cast<bool>(st), c.ok);
    if (!st) {
      EXPECT_EQ(st.error().Text().rfind("complete drive upload: ", 0), 0u) << st.error().Text();
      EXPECT_EQ(out_.str(), "");
    }
  }
}

TEST_F(DriveUploadTest, TheMediaTypeComesFromTheExtensionOfTheLocalPath) {
  const struct {
    const char* name;
    const char* mime_type;
  } cases[] = {
      {"photo.png", "image/png"},
      {"notes.TXT", "text/plain; charset=utf-8"},
      {"README", "application/octet-stream"},
      {"folder.d/README", "application/octet-stream"},
      {"archive.unknownext", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string local = home_.WriteFile(c.name, "content");
    ASSERT_TRUE(Run({"drive", "upload", local, "x"}));
    EXPECT_EQ(drive_.Uploads().Uploads().back().mime_type, c.mime_type);
  }
}

TEST_F(DriveUploadTest, ALocalFileThatCannotBeReadFailsBeforeAnyRequest) {
  auto missing = Run({"drive", "upload", home_.Join("missing.bin"), "x"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text().rfind("open local file: open ", 0), 0u)
      << missing.error().Text();
  auto folder = Run({"drive", "upload", home_.path(), "x"});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Text(), home_.path() + " is a folder, not a file");
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(DriveUploadTest, TheFileIsSentToItsEndWhateverLengthItAnnounced) {
  drive_.Uploads().ChunkSize("16");
  const struct {
    const char* what;
    int64_t announced;
    size_t actual;
    std::vector<size_t> chunks;
  } cases[] = {
      {"same length", 40, 40, {16, 16, 8}},
      {"shorter than announced", 40, 30, {16, 14}},
      {"longer than announced", 40, 41, {16, 16, 9}},
      {"a whole number of chunks past the announced length", 16, 32, {16, 16}},
      {"announced as empty, as a pipe is", 0, 37, {16, 16, 5}},
      {"announced with content but empty", 5, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = Bytes(c.actual);
    // Examined with one length, read with another, in short reads as a pipe or a slow disk may
    // give: every chunk but the last is still full.
    testing::ScriptedFiles files;
    files.files["f"] = testing::ScriptedFile{{false, c.announced}, content, 7};
    std::ostringstream out, err;
    auto st = RunDriveUpload(util::Context(), {&out, &err}, "f", "d", &files);
    ASSERT_TRUE(st) << st.error().Text();
    const FakeUpload upload = drive_.Uploads().Uploads().back();
    EXPECT_EQ(upload.request_body,
              fmt::format(R"({{"path":"d","size":{},"mime_type":"application/octet-stream"}})",
                          c.announced));
    std::vector<size_t> sizes;
    for (const auto& [index, bytes] : upload.chunks) sizes.push_back(bytes.size());
    EXPECT_EQ(sizes, c.chunks);
    EXPECT_EQ(upload.Assembled(), content);
    EXPECT_TRUE(upload.completed);
    EXPECT_EQ(out.str(), "Uploaded f to d\n");
  }
}

// The platform names the chunk size; the buffer holds only what the file turns out to have.
TEST_F(DriveUploadTest, AHugeChunkSizeIsNotHeldForASmallFile) {
  drive_.Uploads().ChunkSize("2147483647");
  const struct {
    const char* what;
    int64_t announced;
    size_t actual;
  } cases[] = {
      {"announced as empty, as a pipe is", 0, 200'000},
      {"announced shorter than it is", 1000, 3000},
      {"announced as it is", 5000, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = Bytes(c.actual);
    testing::ScriptedFiles files;
    files.files["f"] = testing::ScriptedFile{{false, c.announced}, content};
    std::ostringstream out, err;
    auto st = RunDriveUpload(util::Context(), {&out, &err}, "f", "d", &files);
    ASSERT_TRUE(st) << st.error().Text();
    const FakeUpload upload = drive_.Uploads().Uploads().back();
    ASSERT_EQ(upload.chunks.size(), 1u);
    EXPECT_EQ(upload.Assembled(), content);
    EXPECT_LE(files.files["f"].largest_ask, std::max<size_t>(c.actual, 64 * 1024));
  }
}

TEST_F(DriveUploadTest, AReadThatFailsIsNoEndOfFile) {
  drive_.Uploads().ChunkSize("16");
  testing::ScriptedFiles files;
  files.files["f"] = testing::ScriptedFile{{false, 0}, Bytes(40), 7, 20};
  std::ostringstream out, err;
  auto st = RunDriveUpload(util::Context(), {&out, &err}, "f", "d", &files);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "read: scripted failure");
  const FakeUpload upload = drive_.Uploads().Uploads().back();
  EXPECT_EQ(upload.chunks.size(), 1u);
  EXPECT_FALSE(upload.completed);
  EXPECT_EQ(out.str(), "");
}

TEST_F(DriveUploadTest, APipeIsSentWholeThoughItsSizeReadsZero) {
  drive_.Uploads().ChunkSize("1000");
  const std::string fifo = home_.Join("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const std::string content = Bytes(2500);
  std::thread writer([&] {
    platform::UniqueFd fd(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd) (void)platform::WriteAll(fd.Get(), content);
  });

  auto st = Run({"drive", "upload", fifo, "from-pipe.bin"});
  {
    // Lets the writer's open return even when the upload never opened the pipe.
    const platform::UniqueFd unblock(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    writer.join();
  }
  ASSERT_TRUE(st) << st.error().Text();
  const FakeUpload upload = drive_.Uploads().Uploads().back();
  EXPECT_EQ(upload.request_body,
            R"({"path":"from-pipe.bin","size":0,"mime_type":"application/octet-stream"})");
  EXPECT_EQ(upload.chunks.size(), 3u);
  EXPECT_EQ(upload.Assembled(), content);
  EXPECT_TRUE(upload.completed);
  EXPECT_EQ(err_.str(), "\rUploaded 1 chunk(s)\rUploaded 2 chunk(s)\rUploaded 3 chunk(s)\n");
}

}  // namespace
}  // namespace veldrin::resources
