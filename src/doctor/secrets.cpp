#include "doctor/secrets.h"

#include <fmt/format.h>

#include "client/api_call.h"
#include "client/credentials.h"
#include "client/site_selection.h"
#include "client/sites.h"
#include "doctor/names.h"
#include "doctor/placeholder.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "settings/settings.h"
#include "util/strings.h"

namespace veldrin::doctor {
namespace {

std::string ModelItem(const client::SiteModel& model) {
  std::string flags;
  if (model.is_default) flags += "*";
  if (model.small) flags += "s";
  if (flags.empty()) return model.id;
  return model.id + "(" + flags + ")";
}

std::string GatewaySummary(const client::SiteDefinition& site) {
  if (site.routes.empty() && site.models.empty()) return kGatewayEmpty;
  std::vector<std::string> items;
  for (const client::SiteModel& model : site.models) items.push_back(ModelItem(model));
  return fmt::format(kGatewayFormat, site.routes.size(), site.models.size(),
                     util::Join(items, kNameSeparator));
}

}  // namespace

std::string MaskSecret(std::string_view secret, bool reveal) {
  if (secret.empty() || reveal) return std::string(secret);
  return client::MaskToken(secret);
}

std::vector<ReportRow> DoctorSiteSection() {
  const client::SiteDefinition& site = client::CurrentSite();
  std::vector<ReportRow> rows = {
      {kSiteLabel, site.id + " " + kEmDash + " " + site.name},
      {kSiteSourceLabel, client::SiteSource()},
      {kSiteAPILabel, site.api_base_url},
      {kSiteWebLabel, site.web_base_url},
      {kSiteVar, OrPlaceholder(platform::GetEnv(kSiteVar), kUnset)},
      {kNoSitePromptVar, OrPlaceholder(platform::GetEnv(kNoSitePromptVar), kUnset)},
      {kUnavailableLabel,
       OrPlaceholder(util::Join(site.unavailable_commands, kNameSeparator), kNone)},
      {kGatewayLabel, GatewaySummary(site)},
  };
  auto saved = client::LoadSiteSelection();
  if (!saved || !saved->has_value()) {
    rows.push_back({kSavedSiteLabel, kSavedSiteNone});
    return rows;
  }
  const client::SiteSelection& selection = **saved;
  rows.push_back({kSelectedAtLabel, selection.selected_at});
  rows.push_back({kSelectedByLabel, selection.selected_by});
  rows.push_back({kSelectedWithLabel, OrPlaceholder(selection.cli_version, kEmDash)});
  return rows;
}

std::vector<ReportRow> DoctorCredentials(const shell::BuildInfo& build, bool reveal,
                                         const util::Context& ctx) {
  const std::string& token = settings::Settings().access_token;
  if (token.empty()) return {{kLoginLabel, kNotSignedIn}};
  std::vector<ReportRow> rows = {
      {kTokenLabel, kTokenPresent},
      {kAccessTokenLabel, MaskSecret(token, reveal)},
  };
  if (reveal) {
    auto stored = client::LoadCredentials();
    if (stored && !stored->refresh_token.empty()) {
      rows.push_back({kRefreshTokenLabel, stored->refresh_token});
    }
  }
  rows.push_back(DoctorOnlineTokenCheck(build, reveal, ctx));
  return rows;
}

std::vector<ReportRow> DoctorSecretEnvRows(bool reveal) {
  std::vector<ReportRow> rows;
  for (std::string_view name : kSecretVariables) {
    const std::string value = platform::GetEnv(std::string(name));
    if (!value.empty()) rows.push_back({std::string(name), MaskSecret(value, reveal)});
  }
  return rows;
}

ReportRow DoctorOnlineTokenCheck(const shell::BuildInfo& build, bool reveal,
                                 const util::Context& ctx) {
  if (!build.AllowsLogin(kOAuthMethod)) return {kOnlineCheckLabel, kOnlineCheckNoOAuth};
  if (!reveal) return {kOnlineCheckLabel, kOnlineCheckSkipped};
  // The HTTP client measures its deadline on the system clock.
  const util::Context limited = ctx.WithDeadline(platform::SystemClock().Now() + kOnlineCheckLimit);
  const settings::ClientSettings& s = settings::Settings();
  auto key = client::CallPlatformAPI(limited, s.base_url, s.access_token);
  if (!key) return {kOnlineCheckLabel, kOnlineCheckFailed + key.error().Text() + ")"};
  return {kGatewayKeyLabel, *key};
}

}  // namespace veldrin::doctor
