#pragma once

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "support/clean_env.h"
#include "support/fake_instance_channel.h"
#include "support/fake_platform.h"

namespace veldrin::remote {

/// A signed-in user whose platform serves the instance channel of "inst-1".
class ChannelTest : public testing::CleanEnvTest {
 protected:
  explicit ChannelTest(testing::FakePlatformOptions options = {}) : platform_(options) {
    settings::Settings().base_url = platform_.base_url();
    settings::Settings().access_token = "user-token";
    channel_.AddInstance("inst-1");
  }

  testing::FakePlatform platform_;
  testing::FakeInstanceChannel channel_{platform_};
};

}  // namespace veldrin::remote
