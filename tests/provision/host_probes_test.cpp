/*
 * Checks how the provisioning code sees its host: which npm to run, the registry and code page
 * values, folders of sync services, and sending an interrupt to a child. The expected values are
 * those of a host other than Windows.
 */
#include "provision/host_probes.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/processes.h"
#include "support/scoped_env.h"

namespace veldrin::provision {
namespace {

using testing::ScopedEnv;
using testing::StartShell;

TEST(NpmCommand, OverrideOrThePlatformsNpm) {
  ScopedEnv env;
  env.Unset(kNpmVar);
  EXPECT_EQ(NpmCommand().command, "npm");
  EXPECT_EQ(NpmCommand().source, "default");
  // An empty override counts as none, so the default comes back.
  env.Set(kNpmVar, "");
  EXPECT_EQ(NpmCommand().command, "npm");
  EXPECT_EQ(NpmCommand().source, "default");
  // The blank in the path must survive, since the value is one command and not a line to split.
  env.Set(kNpmVar, "/opt/node tools/bin/npm");
  EXPECT_EQ(NpmCommand().command, "/opt/node tools/bin/npm");
  EXPECT_EQ(NpmCommand().source, "VELDRIN_NPM");
}

TEST(Probes, RegistryAndCodePageReadTheirOffAndUtf8States) {
  auto registry = ReadRegistryInt();
  ASSERT_TRUE(registry);
  // The read itself succeeds; it is the value inside that is off.
  EXPECT_FALSE(*registry);
  auto page = ConsoleCodePage();
  ASSERT_TRUE(page);
  // 65001 is the Windows number for UTF-8.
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
  // An empty path stands for the home folder, taken from HOME at the time of the call.
  EXPECT_TRUE(PathHasMarker(""));
  env.Set("HOME", "/home/ann");
  EXPECT_FALSE(PathHasMarker(""));
}

TEST(InterruptChild, ReachesTheWholeGroupAndFailsOnlyWhenTheChildIsGone) {
  // The shell reports its child's end in its own exit status, so both members must get SIGINT.
  auto child = StartShell({"-c", "sleep 30 & wait $!; exit $?"});
  ASSERT_TRUE(InterruptChild(child));
  auto status = child.Wait();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->Success());

  auto gone = StartShell({"-c", "exit 0"});
  ASSERT_TRUE(gone.Wait());
  // The child was reaped by Wait, so there is nothing left to signal and the call must say so.
  EXPECT_FALSE(InterruptChild(gone));
}

}  // namespace
}  // namespace veldrin::provision
