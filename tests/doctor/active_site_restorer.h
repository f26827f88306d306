#pragma once

#include <string>

#include "client/sites.h"

namespace veldrin::doctor {

// The active site and its source are process-wide: a test that sets them puts them back.
class ActiveSiteRestorer {
 public:
  ActiveSiteRestorer() : site_(client::CurrentSite()), source_(client::SiteSource()) {}
  ~ActiveSiteRestorer() {
    client::CurrentSite() = site_;
    client::SiteSource() = source_;
  }
  ActiveSiteRestorer(const ActiveSiteRestorer&) = delete;
  ActiveSiteRestorer& operator=(const ActiveSiteRestorer&) = delete;

 private:
  client::SiteDefinition site_;
  std::string source_;
};

}  // namespace veldrin::doctor
