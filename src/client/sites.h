#pragma once

#include <map>
#include <string>
#include <vector>

namespace veldrin::client {

/// A model-gateway provider route of a site.
struct SiteRoute {
  std::string Provider;
  std::string BasePath;
  std::string Protocol;
  std::string NpmPackage;
};

/// A model a site's gateway serves.
struct SiteModel {
  std::string ID;
  std::string Label;
  std::string Provider;
  bool Default = false;
  bool Small = false;
};

/// One regional site of the platform.
struct SiteDefinition {
  std::string ID;
  std::string Name;
  std::string APIBaseURL;
  std::string WebBaseURL;
  std::vector<std::string> UnavailableCommands;
  std::vector<SiteRoute> Routes;
  std::vector<SiteModel> Models;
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
