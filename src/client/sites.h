#pragma once

#include <map>
#include <string>
#include <vector>

namespace veldrin::client {

/// A model-gateway provider route of a site.
struct SiteRoute {
  std::string provider;
  std::string base_path;
  std::string protocol;
  std::string npm_package;
};

/// A model a site's gateway serves.
struct SiteModel {
  std::string id;
  std::string label;
  std::string provider;
  bool is_default = false;
  bool small = false;
};

/// One regional site of the platform.
struct SiteDefinition {
  std::string id;
  std::string name;
  std::string api_base_url;
  std::string web_base_url;
  std::vector<std::string> unavailable_commands;
  std::vector<SiteRoute> routes;
  std::vector<SiteModel> models;
};

/// The built-in sites by exact id ("sg", "cn"). Read-only.
const std::map<std::string, SiteDefinition>& SiteTable();

/// The site ids in the order messages list them.
const std::vector<std::string>& SiteIDs();

/// The site ids joined for messages: "sg, cn".
std::string SiteIDList();

/// The active site; "sg" until a choice is applied.
SiteDefinition& CurrentSite();
/// How the active site was chosen: "default", "flag", "env" or "file".
std::string& SiteSource();

}  // namespace veldrin::client
