/*
 * Checks the name mappings and platform words of a Linux build, so the expected values hold only
 * on a Linux host.
 */
#include "platform/host_names.h"

#include <gtest/gtest.h>

#include <string>

namespace veldrin::platform {
namespace {

TEST(HostNames, WindowsNamesHaveTheirCounterpartsHere) {
  const struct {
    const char* windows;
    const char* here;
  } cases[] = {{"npm.cmd", "npm"},
               {"claude.exe", "claude"},
               {"tool.bat", "tool"},
               {"node", "node"},
               {".exe", ".exe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    EXPECT_EQ(NativeExecutableName(c.windows), c.here);
  }
  // A search from the end that starts at index 0 can match only there, so this tests that the word
  // begins with linux-.
  EXPECT_EQ(PlatformWord().rfind("linux-", 0), 0u);
  EXPECT_EQ(kWindowsPlatformWord, "win32-x64");
}

TEST(HostNames, TargetNamesOfTheBuild) {
  EXPECT_EQ(kWindowsTargetOS, "windows");
  EXPECT_EQ(kWindowsTargetArch, "amd64");
  EXPECT_EQ(TargetOS(), "linux");
  // The architecture word follows the npm platform word's.
  const std::string arch = TargetArch();
  // Both comparisons must agree, so arm64 in one word without the other fails, while another
  // architecture passes with false on both sides.
  EXPECT_EQ(arch == "arm64", PlatformWord() == "linux-arm64") << arch;
  EXPECT_FALSE(arch.empty());
}

}  // namespace
}  // namespace veldrin::platform
