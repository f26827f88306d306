#pragma once

#include <gtest/gtest.h>

#include "client/settings.h"
#include "shell/build_info.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/base64url.h"

namespace veldrin::client {

/// A clean process for one test: fresh settings, a temporary home and configuration folder, and
/// none of the proxy, debug or CA variables of the machine.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      shell::RegisterBuildInfo(shell::PublicEdition());
      return true;
    }();
    (void)registered;
    Settings() = ClientSettings{};
    for (const char* v : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY",
                          "all_proxy", "NO_PROXY", "no_proxy", "VELDRIN_PROXY", "VELDRIN_DEBUG",
                          "VELDRIN_CA_FILE", "VELDRIN_TOKEN", "VELDRIN_ACCESS_TOKEN",
                          "VELDRIN_AGENT_KEY", "VELDRIN_AGENT_TOKEN", "VELDRIN_CREDENTIALS_URL",
                          "VELDRIN_ENDPOINT_CACHE_DIR", "XDG_CONFIG_HOME", "VELDRIN_BASE_URL"}) {
      env_.Unset(v);
    }
    env_.Set("HOME", home_.path());
    env_.Set("VELDRIN_CONFIG_DIR", home_.Join("config"));
  }
  void TearDown() override { Settings() = ClientSettings{}; }

  std::string ConfigPath(const std::string& name) const { return home_.Join("config/" + name); }

  testing::ScopedEnv env_;
  testing::TempDir home_;
};

/// An unsigned JWT with the given claims.
inline std::string MakeJWT(const std::string& claims_json) {
  return util::Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." +
         util::Base64UrlEncode(claims_json) + ".c2ln";
}

}  // namespace veldrin::client
