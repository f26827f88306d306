#include "resources/drive_download.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "resources/names.h"
#include "resources_fixture.h"
#include "support/fake_drive.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::resources {
namespace {

using testing::FakeReply;
using testing::ReadFile;

class DriveDownloadTest : public ResourcesTest {
 protected:
  void SetUp() override {
    ResourcesTest::SetUp();
    // Relative destinations land in the test's own folder.
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(home_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_dir_); }

  std::filesystem::path old_dir_;
  testing::FakeDrive drive_{platform_};
};

TEST(FormatSize, UsesBinaryUnitsWithOneDecimal) {
  const struct {
    int64_t n;
    const char* text;
  } cases[] = {{-5, "-5 B"},           {0, "0 B"},
               {1023, "1023 B"},       {1024, "1.0 KB"},
               {1572864, "1.5 MB"},    {1073741823, "1024.0 MB"},
               {1073741824, "1.0 GB"}, {int64_t{5} * 1073741824 / 2, "2.5 GB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(FormatSize(c.n), c.text);
  }
}

TEST(DownloadFileName, IsTheLastPartOfTheTypedPath) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"a.txt", "a.txt"},   {"/docs/a.txt", "a.txt"},
               {"docs/sub/", "sub"}, {"", "."},
               {"///", "/"},         {"x//", "x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DownloadFileName(c.path), c.name);
  }
}

TEST_F(DriveDownloadTest, TheDestinationIsChosenFromTheArgumentTheFlagOrTheName) {
  std::filesystem::create_directory(home_.Join("into"));
  const struct {
    std::vector<std::string> words;
    std::string written;  // relative to the test's folder
  } cases[] = {
      {{"drive", "download", "/docs/report one.txt"}, "report one.txt"},
      {{"drive", "download", "/docs/report one.txt", "--dest", "into"}, "into/report one.txt"},
      {{"drive", "download", "/docs/report one.txt", "--dest", "new/deeper/r.txt"},
       "new/deeper/r.txt"},
      {{"drive", "download", "/docs/report one.txt", "second.txt", "--dest", "ignored.txt"},
       "second.txt"},
  };
  drive_.AddFile(DrivePath("/docs/report one.txt"), "the report");
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    auto st = Run(c.words);
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(ReadFile(home_.Join(c.written)), "the report");
    EXPECT_EQ(err_.str(), "Downloaded /docs/report one.txt to " + c.written + " (10 B)\n");
    EXPECT_EQ(out_.str(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(home_.Join("ignored.txt")));
  // No temporary file is left anywhere.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".tmp-", 0), std::string::npos)
        << entry.path();
  }
}

TEST_F(DriveDownloadTest, ThePresignedURLIsFetchedWithoutCredentials) {
  drive_.AddFile("a.bin", std::string(100'000, 'z'));
  ASSERT_TRUE(Run({"drive", "download", "a.bin"}));
  EXPECT_EQ(ReadFile(home_.Join("a.bin")), std::string(100'000, 'z'));
  bool seen = false;
  for (const auto& r : platform_.Requests()) {
    if (r.path.rfind(testing::kFakePresignedPrefix, 0) != 0) {
      EXPECT_EQ(r.Header("Authorization"), "Bearer user-token");
      continue;
    }
    seen = true;
    EXPECT_EQ(r.target, "/fake-presigned/1?sig=s1");
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_FALSE(r.HasHeader("Cookie"));
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(err_.str(), "Downloaded a.bin to a.bin (97.7 KB)\n");
}

TEST_F(DriveDownloadTest, ARefusedLinkIsReplacedOnceWithAFreshOne) {
  // Files where the destination's folder would be: creating the download fails locally, with an
  // error that names the folder (relative, so the test folder's own name is not in it).
  home_.WriteFile("blocked-403", "");
  home_.WriteFile("blocked", "");
  const struct {
    const char* what;
    int refusals;
    int status;
    const char* dest;  // relative to the test's folder; null: a file of its own there
    bool ok;
    int presigns;
    int downloads;
    const char* error;  // the start of the error text
  } cases[] = {
      {"one 403, then the bytes", 1, 403, nullptr, true, 2, 2, nullptr},
      {"two 403s", 2, 403, nullptr, false, 2, 2, "download failed with HTTP status 403"},
      {"a 404 is not retried", 1, 404, nullptr, false, 1, 1,
       "download failed with HTTP status 404"},
      {"a 500 is not retried", 1, 500, nullptr, false, 1, 1,
       "download failed with HTTP status 500"},
      {"any first failure naming 403", 0, 0, "blocked-403/f.txt", false, 2, 0,
       "create download file: "},
      {"a local failure without it", 0, 0, "blocked/f.txt", false, 1, 0, "create download file: "},
  };
  const std::string notice = "The download link was refused; trying once more with a fresh one\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakePlatform platform;
    settings::Settings().base_url = platform.base_url();
    testing::FakeDrive drive(platform);
    drive.AddFile("f.txt", "fresh bytes");
    if (c.refusals > 0) {
      drive.RefuseDownloads(c.refusals, FakeReply{c.status, "<Error>refused</Error>"});
    }
    const std::string dest = c.dest != nullptr
                                 ? std::string(c.dest)
                                 : home_.Join(std::string("out-") + std::to_string(c.refusals) +
                                              "-" + std::to_string(c.status));

    auto st = Run({"drive", "download", "f.txt", dest});
    EXPECT_EQ(drive.PresignCount(), c.presigns);
    EXPECT_EQ(drive.DownloadCount(), c.downloads);
    if (c.ok) {
      ASSERT_TRUE(st) << st.error().Text();
      EXPECT_EQ(ReadFile(dest), "fresh bytes");
      EXPECT_EQ(err_.str(), notice + "Downloaded f.txt to " + dest + " (11 B)\n");
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text().rfind(c.error, 0), 0u) << st.error().Text();
      EXPECT_FALSE(std::filesystem::exists(dest));
      EXPECT_EQ(err_.str(), c.presigns == 2 ? notice : "");
    }
  }
}

TEST_F(DriveDownloadTest, TheDownloadedFileTakesItsModeFromTheUmask) {
  drive_.AddFile("f.txt", "bytes");
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("umask {:03o}", c.umask));
    const testing::ScopedUmask mask(c.umask);
    const std::string dest = home_.Join(fmt::format("f-{:03o}.txt", c.umask));
    auto st = Run({"drive", "download", "f.txt", dest});
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(testing::ModeOf(dest), c.mode);
  }
}

TEST_F(DriveDownloadTest, AFailedTransferLeavesTheDestinationAsItWas) {
  const std::string dest = home_.WriteFile("keep.txt", "old content");
  drive_.AddFile("f.txt", "new content");

  // The connection drops half-way through the body.
  drive_.RefuseDownloads(1, FakeReply{200, "new content, longer", {}, 0, {}, true});
  auto cut = Run({"drive", "download", "f.txt", dest});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().Text().rfind("read download: ", 0), 0u) << cut.error().Text();
  EXPECT_EQ(ReadFile(dest), "old content");

  ASSERT_TRUE(Run({"drive", "download", "f.txt", dest}));
  EXPECT_EQ(ReadFile(dest), "new content");
  EXPECT_EQ(testing::Entries(home_.path()), std::vector<std::string>{"keep.txt"});
}

TEST_F(DriveDownloadTest, WhatCannotBeDownloadedFailsBeforeAnyLocalFile) {
  drive_.AddFolder("docs");
  drive_.PresignReply("nourl.txt", FakeReply{200, R"({"path":"nourl.txt","size":3})"});
  drive_.PresignReply("badtime.txt",
                      FakeReply{200, R"({"presigned_url":"http://x.test/","created_at":5})"});
  drive_.PresignReply(
      "badtext.txt",
      FakeReply{200, R"({"presigned_url":"http://x.test/","created_at":"yesterday"})"});
  const struct {
    std::vector<std::string> words;
    const char* error;
    size_t requests;
  } cases[] = {
      {{"drive", "download", "f.txt", "../f.txt"},
       "the destination ../f.txt must not contain \"..\"",
       0},
      {{"drive", "download", "f.txt", "--dest", "a..b.txt"},
       "the destination a..b.txt must not contain \"..\"",
       0},
      {{"drive", "download", "/docs"},
       "/docs is a folder; download the files in it one at a time",
       1},
      {{"drive", "download", "nourl.txt"}, "the platform gave no download URL for nourl.txt", 1},
      {{"drive", "download", "badtime.txt"}, nullptr, 1},
      {{"drive", "download", "badtext.txt"}, nullptr, 1},
      {{"drive", "download", "badmeta.txt"}, nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const size_t before = platform_.Requests().size();
    auto st = Run(c.words);
    ASSERT_FALSE(st);
    if (c.error != nullptr) {
      EXPECT_EQ(st.error().Text(), c.error);
    } else {
      EXPECT_EQ(st.error().Text().rfind("get download URL: ", 0), 0u) << st.error().Text();
    }
    EXPECT_EQ(platform_.Requests().size(), before + c.requests);
  }
  EXPECT_TRUE(testing::Entries(home_.path()).empty());
}

TEST_F(DriveDownloadTest, ATransportErrorDoesNotShowTheSignature) {
  const std::string url =
      fmt::format("http://127.0.0.1:{}/bucket/f.txt?sig=secret-signature", testing::ClosedPort());
  drive_.PresignReply("f.txt",
                      FakeReply{200, fmt::format(R"({{"size":3,"presigned_url":"{}"}})", url)});
  auto st = Run({"drive", "download", "f.txt"});
  ASSERT_FALSE(st);
  const std::string text = st.error().Text();
  EXPECT_EQ(text.find("secret-signature"), std::string::npos) << text;
  EXPECT_NE(text.find("/bucket/f.txt?…"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("download: ", 0), 0u) << text;
}

TEST_F(DriveDownloadTest, ProgressIsShownOnlyForAKnownSize) {
  const std::string content(70'000, 'p');
  drive_.AddFile("big.bin", content);
  drive_.AddFile("unsized.bin", content, 0);
  std::ostringstream out, err;
  ASSERT_TRUE(RunDriveDownload(util::Context(), {&out, &err}, "big.bin", "big.bin",
                               {.show_progress = true}));
  EXPECT_EQ(err.str(),
            "\rDownloading 32.0 KB of 68.4 KB (46.8%)"
            "\rDownloading 64.0 KB of 68.4 KB (93.6%)"
            "\rDownloading 68.4 KB of 68.4 KB (100.0%)\n"
            "Downloaded big.bin to big.bin (68.4 KB)\n");

  err.str("");
  ASSERT_TRUE(RunDriveDownload(util::Context(), {&out, &err}, "unsized.bin", "unsized.bin",
                               {.show_progress = true}));
  EXPECT_EQ(err.str(), "Downloaded unsized.bin to unsized.bin\n");
  EXPECT_EQ(ReadFile(home_.Join("unsized.bin")), content);
}

}  // namespace
}  // namespace veldrin::resources
