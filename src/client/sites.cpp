/*
 * Holds the built-in site definitions and the process's current choice among them. The table and
 * the id list are constant, while CurrentSite and SiteSource hand out mutable references that the
 * selection code writes. All are function-local statics, so each is built on first call and
 * CurrentSite can copy its start value from the table whatever the initialisation order.
 */
#include "client/sites.h"

#include "util/strings.h"

namespace veldrin::client {
namespace {

SiteDefinition SingaporeSite() {
  return SiteDefinition{
      .id = "sg",
      .name = "Singapore",
      .api_base_url = "https://api.sg.openveld.com",
      .web_base_url = "https://app.sg.openveld.com",
      .unavailable_commands = {},
      .routes = {},
      .models = {},
  };
}

// Routes and models are filled by position. Each model's provider must name one of the routes
// above it. The two flags are is_default, then small: "corvane-pro" is the default and
// "corvane-lite" the small one.
SiteDefinition ChinaSite() {
  constexpr const char* kCompatiblePackage = "@ai-sdk/openai-compatible";
  return SiteDefinition{
      .id = "cn",
      .name = "China",
      .api_base_url = "https://api.cn.openveld.com",
      .web_base_url = "https://app.cn.openveld.com",
      .unavailable_commands = {"page"},
      .routes =
          {
              {"corvane", "/v1", "openai", kCompatiblePackage},
              {"qianlan", "/v1", "openai", kCompatiblePackage},
              {"moxin", "/v1", "openai", kCompatiblePackage},
              {"zhipu", "/v1", "openai", kCompatiblePackage},
          },
      .models =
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
  // Each key must equal the id inside its definition, since lookups use the key but messages and
  // saving use the id.
  static const std::map<std::string, SiteDefinition> table = {
      {"sg", SingaporeSite()},
      {"cn", ChinaSite()},
  };
  return table;
}

const std::vector<std::string>& SiteIDs() {
  // Kept apart from the map, which would sort "cn" first. An id listed here must also be in the
  // table, because the chooser looks it up with at(), which throws when it is absent.
  static const std::vector<std::string> ids = {"sg", "cn"};
  return ids;
}

std::string SiteIDList() { return util::Join(SiteIDs(), ", "); }

SiteDefinition& CurrentSite() {
  // A copy, so assigning another site leaves the table entry unchanged.
  static SiteDefinition current = SiteTable().at("sg");
  return current;
}

std::string& SiteSource() {
  static std::string source = "default";
  return source;
}

}  // namespace veldrin::client
