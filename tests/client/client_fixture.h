#pragma once

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "shell/build_info.h"
#include "support/clean_env.h"
#include "util/base64url.h"

namespace veldrin::client {

/// A clean process for one test (see CleanEnvTest) with the build's edition registered.
class ClientTest : public testing::CleanEnvTest {
 protected:
  void SetUp() override {
    // A second registration of the same edition is ignored.
    shell::RegisterBuildInfo(shell::PublicEdition());
  }
};

/// An unsigned JWT with the given claims.
inline std::string MakeJWT(const std::string& claims_json) {
  return util::Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." +
         util::Base64UrlEncode(claims_json) + ".c2ln";
}

}  // namespace veldrin::client
