#include "platform/local_time.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "util/time_text.h"

namespace veldrin::platform {
namespace {

TEST(LocalTime, FollowsTheZoneOfTheMoment) {
  const SystemTime t = *util::ParseRFC3339("2026-03-04T05:06:07Z");
  const struct {
    const char* tz;
    const char* shown;
  } cases[] = {
      {"UTC0", "2026-03-04 05:06:07 +0000"},
      {"XST-8", "2026-03-04 13:06:07 +0800"},
      {"YST5", "2026-03-04 00:06:07 -0500"},
  };
  // One after the other in one process: a changed TZ must show at once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    testing::ScopedEnv env;
    env.Set("TZ", c.tz);
    EXPECT_EQ(FormatLocalTime(t), c.shown);
  }
}

}  // namespace
}  // namespace veldrin::platform
