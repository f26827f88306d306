#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "client/api_call.h"
#include "client/client_fixture.h"
#include "client/credentials.h"
#include "client/site_selection.h"
#include "client/sites.h"
#include "platform/clock.h"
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
    env_.Unset("VELDRIN_SITE").Unset("VELDRIN_BROWSER").Unset("VELDRIN_QUIET");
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

/// A clock whose time moves only when the test advances it; Sleep waits (really) until the
/// clock has been advanced far enough or the context is cancelled.
class ManualClock final : public platform::Clock {
 public:
  util::SteadyTime Now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  platform::SystemTime WallNow() const override {
    std::lock_guard lock(mu_);
    return wall_;
  }
  util::Status Sleep(util::Duration d, const util::Context& ctx) const override {
    std::unique_lock lock(mu_);
    const util::SteadyTime until = now_ + d;
    cv_.wait(lock, ctx.Token(), [&] { return now_ >= until; });
    return ctx.Err(now_);
  }
  void Advance(util::Duration d) {
    {
      std::lock_guard lock(mu_);
      now_ += d;
      wall_ += std::chrono::duration_cast<platform::SystemTime::duration>(d);
    }
    cv_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  util::SteadyTime now_{std::chrono::hours(1000)};
  platform::SystemTime wall_{std::chrono::seconds(1'800'000'000)};
};

}  // namespace veldrin::signin
