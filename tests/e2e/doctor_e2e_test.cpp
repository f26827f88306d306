// The doctor report as a user runs it: the real binary, a home of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace veldrin {
namespace {

using testing::FakePlatform;
using testing::FakeReply;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::VeldrinBinary;

constexpr const char* kWarning =
    "Warning: this report shows your secrets in full; do not share it.\n";

class DoctorE2E : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args,
                std::map<std::string, std::optional<std::string>> extra = {}) {
    testing::RunOptions options = testing::HomeRunOptions(home_.path());
    options.env["VELDRIN_NO_UPDATE_CHECK"] = "1";
    for (auto& [k, v] : extra) options.env[k] = v;
    return RunProgram(VeldrinBinary(), args, options);
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  TempDir home_;
};

TEST_F(DoctorE2E, ReportsWithoutLoginAndIgnoresExtraWords) {
  const RunResult r = Run({"doctor", "extra", "words"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.front().starts_with("Version: veldrin ")) << lines.front();
  EXPECT_TRUE(Has(lines, "Site source: default")) << r.out;
  EXPECT_TRUE(Has(lines, "Login: not signed in")) << r.out;
  EXPECT_TRUE(Has(lines, "Claude vendor folder: " + home_.path() + "/veldrin-home/vendor/claude"))
      << r.out;
  EXPECT_TRUE(Has(lines, "Console code page: 65001 (UTF-8)")) << r.out;
  EXPECT_TRUE(Has(lines, "Log folder: " + home_.path() + "/veldrin-home/logs")) << r.out;
  EXPECT_TRUE(lines.back().starts_with("Time: ")) << lines.back();
  // An offline command: no site is asked for or saved.
  EXPECT_EQ(testing::ReadFile(home_.path() + "/config/veldrin/site.json"), "");
}

TEST_F(DoctorE2E, SiteFlagChoosesTheReportedSite) {
  const RunResult r = Run({"--site", "cn", "doctor"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  EXPECT_TRUE(Has(lines, "Site source: flag")) << r.out;
  EXPECT_NE(r.out.find("\nSite: cn — "), std::string::npos) << r.out;
}

TEST_F(DoctorE2E, RevealWarnsShowsTheTokenAndChecksOnline) {
  FakePlatform platform;
  platform.Route("POST", "/v1/cli/api-key", {FakeReply{200, R"({"code":"OK","key":"gw-77"})"}});
  const std::string token = "e2e-token-0123456789";
  const RunResult r = Run({"doctor", "--reveal"},
                          {{"VELDRIN_BASE_URL", platform.base_url()}, {"VELDRIN_TOKEN", token}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, kWarning);
  const std::vector<std::string> lines = Lines(r.out);
  EXPECT_TRUE(Has(lines, "Access token: " + token)) << r.out;
  EXPECT_TRUE(Has(lines, "VELDRIN_TOKEN: " + token)) << r.out;
  EXPECT_TRUE(Has(lines, "Gateway key: gw-77")) << r.out;
  EXPECT_EQ(platform.Count("POST", "/v1/cli/api-key"), 1u);

  // Without the switch the token is masked and nothing is sent.
  const RunResult masked =
      Run({"doctor"}, {{"VELDRIN_BASE_URL", platform.base_url()}, {"VELDRIN_TOKEN", token}});
  ASSERT_EQ(masked.exit_code, 0) << masked.err;
  EXPECT_EQ(masked.err, "");
  EXPECT_EQ(masked.out.find(token), std::string::npos) << masked.out;
  EXPECT_TRUE(Has(Lines(masked.out), "Access token: e2e-…6789")) << masked.out;
  EXPECT_EQ(platform.Count("POST", "/v1/cli/api-key"), 1u);
}

TEST_F(DoctorE2E, FailedOnlineCheckStillEndsWithSuccess) {
  const std::string base = "http://127.0.0.1:" + std::to_string(testing::ClosedPort());
  const RunResult r =
      Run({"doctor", "--reveal"}, {{"VELDRIN_BASE_URL", base}, {"VELDRIN_TOKEN", "t-123456789"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\nOnline check: failed (request API key: "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace veldrin
