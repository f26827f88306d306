#pragma once

#include <string>

#include "agents/catalog_load.h"
#include "client/sites.h"
#include "support/clean_env.h"

namespace veldrin::agents {

/// A clean process whose catalogue is the given document, on the default site; the active site
/// is restored afterwards.
class CatalogTest : public testing::CleanEnvTest {
 protected:
  CatalogTest() : saved_site_(client::CurrentSite()) {}
  ~CatalogTest() override { client::CurrentSite() = saved_site_; }

  void UseCatalog(const std::string& yaml) {
    env_.Set(kCatalogVar, home_.WriteFile("catalog.yaml", yaml));
  }

 private:
  client::SiteDefinition saved_site_;
};

}  // namespace veldrin::agents
