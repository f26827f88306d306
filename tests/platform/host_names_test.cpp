#include "platform/host_names.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(PlatformWord().rfind("linux-", 0), 0u);
  EXPECT_EQ(kWindowsPlatformWord, "win32-x64");
}

}  // namespace
}  // namespace veldrin::platform
