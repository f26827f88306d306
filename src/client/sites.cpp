#include "client/sites.h"

#include "util/strings.h"

namespace veldrin::client {
namespace {

SiteDefinition SingaporeSite() {
  return SiteDefinition{
      .ID = "sg",
      .Name = "Singapore",
      .APIBaseURL = "https://api.sg.openveld.com",
      .WebBaseURL = "https://app.sg.openveld.com",
      .UnavailableCommands = {},
      .Routes = {},
      .Models = {},
  };
}

SiteDefinition ChinaSite() {
  constexpr const char* kCompatiblePackage = "@ai-sdk/openai-compatible";
  return SiteDefinition{
      .ID = "cn",
      .Name = "China",
      .APIBaseURL = "https://api.cn.openveld.com",
      .WebBaseURL = "https://app.cn.openveld.com",
      .UnavailableCommands = {"page"},
      .Routes =
          {
              {"corvane", "/v1", "openai", kCompatiblePackage},
              {"qianlan", "/v1", "openai", kCompatiblePackage},
              {"moxin", "/v1", "openai", kCompatiblePackage},
              {"zhipu", "/v1", "openai", kCompatiblePackage},
          },
      .Models =
          {
              {"corvane-pro", "Corvane Pro", "corvane", true, false},
              {"corvane-plus", "Corvane Plus", "corvane", false, false},
              {"corvane-lite", "Corvane Lite", "corvane", false, true},
              {"qianlan-max", "Qianlan Max", "qianlan", false, false},
              {"qianlan-coder", "Qianlan Coder", "qianlan", false, false},
              {"moxin-k2", "Moxin K2", "moxin", false, false},
              {"glm-5.1", "GLM 5.1", "zhipu", false, false},
          },
  };
}

}  // namespace

const std::map<std::string, SiteDefinition>& SiteTable() {
  static const std::map<std::string, SiteDefinition> table = {
      {"sg", SingaporeSite()},
      {"cn", ChinaSite()},
  };
  return table;
}

const std::vector<std::string>& SiteIDs() {
  static const std::vector<std::string> ids = {"sg", "cn"};
  return ids;
}

std::string SiteIDList() { return util::Join(SiteIDs(), ", "); }

SiteDefinition& CurrentSite() {
  static SiteDefinition current = SiteTable().at("sg");
  return current;
}

std::string& SiteSource() {
  static std::string source = "default";
  return source;
}

}  // namespace veldrin::client
