#include "provision/host_probes.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/host_names.h"
#include "platform/process.h"
#include "test_helpers.h"
#include "support/scoped_env.h"

namespace veldrin::provision {
namespace {

using testing::ScopedEnv;

TEST(NpmCommand, OverrideOrThePlatformsNpm) {
  ScopedEnv env;
  env.Unset(kNpmVar);
  EXPECT_EQ(NpmCommand().command, "npm");
  EXPECT_EQ(NpmCommand().source, "default");
  env.Set(kNpmVar, "");
  EXPECT_EQ(NpmCommand().command, "npm");
  EXPECT_EQ(NpmCommand().source, "default");
  env.Set(kNpmVar, "/opt/node tools/bin/npm");
  EXPECT_EQ(NpmCommand().command, "/opt/node tools/bin/npm");
  EXPECT_EQ(NpmCommand().source, "VELDRIN_NPM");
}

TEST(HostNames, WindowsNamesHaveTheirCounterpartsHere) {
  const struct {
    const char* windows;
    const char* here;
  } cases[] = {{"npm.cmd", "npm"}, {"claude.exe", "claude"}, {"tool.bat", "tool"},
               {"node", "node"},   {".exe", ".exe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    EXPECT_EQ(platform::NativeExecutableName(c.windows), c.here);
  }
  EXPECT_EQ(platform::PlatformWord().rfind("linux-", 0), 0u);
  EXPECT_EQ(platform::kWindowsPlatformWord, "win32-x64");
}

TEST(Probes, RegistryAndCodePageReadTheirOffAndUtf8States) {
  auto registry = ReadRegistryInt();
  ASSERT_TRUE(registry);
  EXPECT_FALSE(*registry);
  auto page = ConsoleCodePage();
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, 65001u);
}

TEST(Probes, PathHasMarkerComparesWithoutCaseAndDefaultsToHome) {
  const struct {
    const char* path;
    bool marked;
  } cases[] = {
      {"C:/Users/ann/OneDrive/Documents", true},
      {"/home/ann/ONEDRIVE", true},
      {"/home/ann/Google Drive/x", true},
      {"/home/ann/projects", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathHasMarker(c.path), c.marked);
  }
  ScopedEnv env;
  env.Set("HOME", "/home/ann/Dropbox");
  EXPECT_TRUE(PathHasMarker(""));
  env.Set("HOME", "/home/ann");
  EXPECT_FALSE(PathHasMarker(""));
}

platform::ChildProcess Start(std::vector<std::string> args,
                             platform::Stdio out = platform::Stdio::kNull) {
  platform::SpawnOptions options;
  options.program = "sh";
  options.args = std::move(args);
  options.stdout_mode = out;
  options.stderr_mode = out;
  auto child = platform::ChildProcess::Spawn(options);
  EXPECT_TRUE(child) << child.error().Text();
  return std::move(*child);
}

TEST(InterruptChild, ReachesTheWholeGroupAndFailsOnlyWhenTheChildIsGone) {
  // The shell reports its child's end in its own exit status, so both members must get SIGINT.
  auto child = Start({"-c", "sleep 30 & wait $!; exit $?"});
  ASSERT_TRUE(InterruptChild(child));
  auto status = child.Wait();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->Success());

  auto gone = Start({"-c", "exit 0"});
  ASSERT_TRUE(gone.Wait());
  EXPECT_FALSE(InterruptChild(gone));
}

TEST(ChildProcess, CopiesEachStreamAndReportsTheExit) {
  auto child = Start({"-c", "printf out; printf err >&2; exit 3"}, platform::Stdio::kPipe);
  std::string out, err;
  auto status = child.WaitCopying(
      util::Context(), [&](std::string_view s) { out += s; }, [&](std::string_view s) { err += s; });
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(out, "out");
  EXPECT_EQ(err, "err");
  EXPECT_EQ(status->code, 3);
  EXPECT_EQ(status->Text(), "exit status 3");

  platform::SpawnOptions missing;
  missing.program = "veldrin-no-such-program";
  auto not_found = platform::ChildProcess::Spawn(missing);
  ASSERT_FALSE(not_found);
  EXPECT_TRUE(not_found.error().Is(util::ErrorKind::kNotFound));
}

TEST(ChildProcess, GetsExactlyTheGivenEnvironment) {
  platform::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "echo \"$ONE|${TWO-unset}\""};
  options.env = std::vector<std::string>{"ONE=1"};
  options.stdout_mode = platform::Stdio::kPipe;
  auto child = platform::ChildProcess::Spawn(options);
  ASSERT_TRUE(child);
  std::string out;
  ASSERT_TRUE(child->WaitCopying(util::Context(), [&](std::string_view s) { out += s; }, nullptr));
  EXPECT_EQ(out, "1|unset\n");
}

TEST(ChildProcess, CancellationKillsTheGroup) {
  auto child = Start({"-c", "sleep 30 & sleep 30; wait"}, platform::Stdio::kPipe);
  std::stop_source stop;
  stop.request_stop();
  auto status = child.WaitCopying(util::Context(stop.get_token()), nullptr, nullptr);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Is(util::ErrorKind::kCancelled));
  EXPECT_FALSE(child.Running());
  EXPECT_TRUE(test::GroupEnds(child.Pid()));
}

TEST(ChildProcess, CancellationAlsoEndsMembersThatOutliveTheLeader) {
  // The background sleep keeps the output pipe open after the shell has exited.
  auto child = Start({"-c", "sleep 30 & exit 0"}, platform::Stdio::kPipe);
  ASSERT_TRUE(child.Wait());
  std::stop_source stop;
  stop.request_stop();
  auto status = child.WaitCopying(util::Context(stop.get_token()), nullptr, nullptr);
  ASSERT_FALSE(status);
  EXPECT_TRUE(test::GroupEnds(child.Pid()));
}

}  // namespace
}  // namespace veldrin::provision
