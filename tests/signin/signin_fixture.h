#pragma once

#include <string>

#include "client/api_call.h"
#include "client/client_fixture.h"
#include "client/credentials.h"
#include "client/site_selection.h"
#include "client/sites.h"
#include "support/temp_dir.h"

namespace veldrin::signin {

using client::MakeJWT;

/// A clean client process (see ClientTest) with an endpoint cache of its own holding one
/// document, the "sg" site active and no saved selection.
class SigninTest : public client::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    env_.Set("VELDRIN_ENDPOINT_CACHE_DIR", home_.Join("endpoints"));
    client::CurrentSite() = client::SiteTable().at("sg");
    client::SiteSource() = "default";
    FillEndpointCache();
  }
  void TearDown() override {
    client::CurrentSite() = client::SiteTable().at("sg");
    client::SiteSource() = "default";
    ClientTest::TearDown();
  }

  void FillEndpointCache() { home_.WriteFile("endpoints/endpoint-sg.json", "{}"); }
  bool EndpointCacheKept() const {
    return !testing::ReadFile(home_.Join("endpoints/endpoint-sg.json")).empty();
  }
  void Store(const client::Credentials& c) { ASSERT_TRUE(client::SaveCredentials(c)); }
  bool CredentialsExist() const { return !testing::ReadFile(client::CredentialsPath()).empty(); }
};

}  // namespace veldrin::signin
