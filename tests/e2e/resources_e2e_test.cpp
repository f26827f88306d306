// The drive and page commands as a user meets them: the real binary against the drive model.
#include <gtest/gtest.h>

#include "support/fake_drive.h"
#include "support/fake_platform.h"
#include "support/pty_run.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace veldrin {
namespace {

using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::VeldrinBinary;

// Runs the real binary as a signed-in user against a fake drive and checks its exit code, both
// output streams and the files it leaves in the temporary home. Options() builds the settings for
// Run() and Env() alike, so a piped run and a terminal run differ in their streams and not in
// their environment. The progress display depends on that difference, which is why downloads are
// tested both ways.
class ResourcesE2E : public ::testing::Test {
 protected:
  testing::RunOptions Options() const {
    testing::RunOptions options =
        testing::SignedInRunOptions(home_.path(), platform_.base_url(), "DRIVE");
    options.env["VELDRIN_SCOPE_PAGE"] = "1";
    return options;
  }
  std::map<std::string, std::optional<std::string>> Env() const { return Options().env; }
  RunResult Run(const std::vector<std::string>& args) const {
    return RunProgram(VeldrinBinary(), args, Options());
  }
  testing::TempDir home_;
  testing::FakePlatform platform_;
  testing::FakeDrive drive_{platform_};
};

TEST_F(ResourcesE2E, AnUploadAndADownloadFromAPipe) {
  // With chunks of 4 bytes the ten bytes go up as 4 + 4 + 2, which gives the three progress counts
  // expected below. Each count starts with a carriage return to overwrite the one before it.
  drive_.Uploads().ChunkSize("4");
  const std::string local = home_.WriteFile("notes.txt", "ten bytes!");
  RunResult up = Run({"drive", "upload", local, "/notes/n.txt"});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  EXPECT_EQ(up.out, "Uploaded " + local + " to /notes/n.txt\n");
  EXPECT_EQ(up.err, "\rUploaded 1 chunk(s)\rUploaded 2 chunk(s)\rUploaded 3 chunk(s)\n");
  EXPECT_EQ(drive_.Uploads().Uploads().at(0).Assembled(), "ten bytes!");

  // Puts the file in the drive model directly, so the download does not rely on what the upload
  // stored.
  drive_.AddFile("notes/n.txt", "ten bytes!");
  RunResult down = Run({"drive", "download", "/notes/n.txt"});
  ASSERT_EQ(down.exit_code, 0) << down.err;
  // Standard error is a pipe: no progress, only the completion line.
  EXPECT_EQ(down.err, "Downloaded /notes/n.txt to n.txt (10 B)\n");
  EXPECT_EQ(down.out, "");
  EXPECT_EQ(ReadFile(home_.Join("n.txt")), "ten bytes!");
}

TEST_F(ResourcesE2E, ADownloadAtATerminalShowsItsProgress) {
  drive_.AddFile("big.bin", std::string(40'000, 'b'));
  auto r = testing::RunInPty(VeldrinBinary(), {"drive", "download", "big.bin", home_.Join("b")},
                             Env(), {});
  EXPECT_FALSE(r.timed_out) << r.screen;
  ASSERT_EQ(r.exit_code, 0) << r.screen;
  // Sizes are counted in units of 1024 bytes: 40,000 / 1024 = 39.06, shown as 39.1 KB.
  EXPECT_NE(r.screen.find("Downloading 39.1 KB of 39.1 KB (100.0%)"), std::string::npos)
      << r.screen;
  EXPECT_EQ(ReadFile(home_.Join("b")), std::string(40'000, 'b'));
}

TEST_F(ResourcesE2E, APageReplyPrintsWholeAndAFailureExitsWithOne) {
  platform_.Route("GET", "/v1/pages", {testing::FakeReply{200, R"({"items":[{"id":"p1"}]})"}});
  RunResult listed = Run({"-o", "jsonl", "page", "list"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // The reply stays whole on one line, with its "items" wrapper, instead of becoming a line for
  // each item.
  EXPECT_EQ(listed.out, "{\"items\":[{\"id\":\"p1\"}]}\n");

  RunResult failed = Run({"page", "get", "missing"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  // rfind with position 0 can match at the very start only, so this is a prefix check; the cause
  // that follows is left open.
  EXPECT_EQ(failed.err.rfind("Error: get page: ", 0), 0u) << failed.err;
}

}  // namespace
}  // namespace veldrin
