// The start-up update check and `upgrade` as a user meets them: the real binary against a registry
// on 127.0.0.1 over TLS, trusted through the test CA.
#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace veldrin {
namespace {

using testing::FakePlatform;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::VeldrinBinary;

// Runs the real binary, which reports itself as 0.2.3, against a TLS registry that names 99.0.0 as
// the latest version. The constructor sets that answer, and Run() points the binary at the
// registry and at a state directory inside the temporary home. Tests then compare the output
// streams, the number of lookups the registry counted and the saved state file. Home and registry
// last for a whole test, so a second Run() meets the state that the first one saved.
constexpr const char* kPackagePath = "/@openveld%2fveldrin";
constexpr const char* kNotice =
    "A newer veldrin is available: 0.2.3 -> 99.0.0. Update with: npm install -g "
    "@openveld/veldrin@latest\n";

using Env = std::map<std::string, std::optional<std::string>>;

class SelfUpdateE2E : public ::testing::Test {
 protected:
  SelfUpdateE2E() : registry_({.tls = true}) {
    // The slash of the scoped package name stays encoded as %2f. Lookups() counts by this same
    // text, so the route and the count have to use one constant.
    registry_.Route("GET", kPackagePath, {{.body = R"({"dist-tags":{"latest":"99.0.0"}})"}});
  }

  RunResult Run(const std::vector<std::string>& args, const Env& extra = {}) {
    RunOptions options = testing::HomeRunOptions(home_.path());
    // insert() leaves a key alone if HomeRunOptions() has already set it. The last three entries
    // belong together: the registry to use, the switch that allows a custom one, and the permitted
    // address, given with a closing slash.
    options.env.insert({{"VELDRIN_UPDATE_STATE_DIR", home_.Join("state")},
                        {"VELDRIN_NO_SITE_PROMPT", "1"},
                        {"VELDRIN_CA_FILE", registry_.CAFile()},
                        {"VELDRIN_UPDATE_REGISTRY", registry_.base_url()},
                        {"VELDRIN_ALLOW_CUSTOM_REGISTRY", "1"},
                        {"VELDRIN_PERMITTED_REGISTRY", registry_.base_url() + "/"}});
    // Assignment, unlike the insert above, replaces a value, so a test can change or withdraw one
    // of the settings just made.
    for (const auto& [k, v] : extra) options.env[k] = v;
    return RunProgram(VeldrinBinary(), args, options);
  }

  size_t Lookups() const { return registry_.Count("GET", kPackagePath); }
  std::string State() const { return ReadFile(home_.Join("state/update-state.json")); }

  FakePlatform registry_;
  TempDir home_;
};

TEST_F(SelfUpdateE2E, TheUpdateNoticeGoesToStandardErrorOnceAnHour) {
  // Without arguments the program prints its help, and that start is enough to trigger the check.
  const RunResult first = Run({});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, kNotice);
  EXPECT_NE(first.out.find("Usage:"), std::string::npos) << first.out;
  EXPECT_EQ(first.out.find("A newer veldrin"), std::string::npos) << first.out;
  EXPECT_EQ(Lookups(), 1u);
  EXPECT_NE(State().find("\"phase\": \"checked\""), std::string::npos) << State();
  EXPECT_NE(State().find("\"targetVersion\": \"99.0.0\""), std::string::npos) << State();

  // The next start within the hour makes no request and says nothing.
  const RunResult second = Run({});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(Lookups(), 1u);
}

TEST_F(SelfUpdateE2E, CommandsAndSwitchesThatNeverLook) {
  // The first five rows are commands and flags that skip the check by themselves. The last three
  // use the bare start, which does look when no variable is set, so there the variable must be
  // what stops it.
  const struct {
    std::vector<std::string> args;
    Env env;
  } cases[] = {
      {{"doctor"}, {}},
      {{"version"}, {}},
      {{"-v"}, {}},
      {{"-h"}, {}},
      {{"site", "--help"}, {}},
      {{}, {{"VELDRIN_NO_UPDATE_CHECK", "1"}}},
      {{}, {{"VELDRIN_SKIP_UPDATE_CHECK", "1"}}},
      {{}, {{"VELDRIN_DISABLE_UPDATE_CHECK", "1"}}},
  };
  for (const auto& c : cases) {
    // The rows with empty arguments would look alike in a failure message, so the name of their
    // variable is added.
    SCOPED_TRACE(::testing::PrintToString(c.args) +
                 (c.env.empty() ? "" : " " + c.env.begin()->first));
    const RunResult r = Run(c.args, c.env);
    EXPECT_EQ(r.err.find("A newer veldrin"), std::string::npos) << r.err;
    // The registry is shared by all rows and its count is not reset, so zero here also covers the
    // rows before.
    EXPECT_EQ(Lookups(), 0u);
  }
}

TEST_F(SelfUpdateE2E, UpgradeLooksOnceItselfAndReportsOnStandardOutput) {
  const RunResult r = Run({"upgrade", "extra", "words"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "veldrin: installed 0.2.3\n         latest    99.0.0\n");
  // After the first-use site line, when there is one.
  EXPECT_TRUE(r.err.ends_with(kNotice)) << r.err;
  // One request and not two: the start-up check must not run in addition to the command's own
  // lookup.
  EXPECT_EQ(Lookups(), 1u);
  // The command does not write the state; the start-up check's record stays as it was.
  EXPECT_EQ(State(), "");
}

TEST_F(SelfUpdateE2E, ARefusedRegistryStopsTheCommand) {
  const RunResult r = Run({}, {{"VELDRIN_PERMITTED_REGISTRY", std::nullopt}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // VELDRIN_BUILD_NPM_REGISTRY is a string literal that the compiler joins to its neighbours, so
  // the expected text follows the build's setting.
  EXPECT_EQ(r.err, "Error: refusing the update registry \"" + registry_.base_url() +
                       "\": only " VELDRIN_BUILD_NPM_REGISTRY
                       " is used by the openveld-public "
                       "edition (set VELDRIN_ALLOW_CUSTOM_REGISTRY=1 and "
                       "VELDRIN_PERMITTED_REGISTRY to use another)\n");
  // Stricter than counting lookups: the refusal has to come before a connection is even opened.
  EXPECT_EQ(registry_.Connections(), 0u);
}

TEST_F(SelfUpdateE2E, AFailedLookupIsOneLineAndTheCommandRuns) {
  // Takes the place of the answer set in the constructor.
  registry_.Route("GET", kPackagePath, {{.status = 500, .body = "down"}});
  const RunResult r = Run({});
  // A failed check must not fail the command: the help still appears and the status stays 0, while
  // the cause goes to standard error and into the state file.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "veldrin 0.2.3: the check for a newer version failed: HTTP 500\n");
  EXPECT_NE(r.out.find("Usage:"), std::string::npos);
  EXPECT_NE(State().find("\"lastError\": \"HTTP 500\""), std::string::npos) << State();
}

}  // namespace
}  // namespace veldrin
