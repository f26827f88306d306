#include "client/credentials.h"

#include <unistd.h>

#include <cerrno>

#include "client/json_fields.h"
#include "client/rest_core.h"
#include "client/token_exchange.h"
#include "client/token_file.h"
#include "settings/config_dir.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "util/json_text.h"
#include "util/jwt.h"

namespace veldrin::client {
namespace {

constexpr int64_t kFreshnessMargin = 60;

int64_t UnixSeconds(const platform::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.WallNow().time_since_epoch())
      .count();
}

bool IsStale(const Credentials& creds, int64_t now) {
  const int64_t limit = now + kFreshnessMargin;
  if (creds.expires_at > 0) return creds.expires_at <= limit;
  const int64_t exp = util::NumericClaim(util::DecodeJWTClaims(creds.access_token), "exp");
  return exp == 0 || exp <= limit;
}

}  // namespace

std::string CredentialsPath() { return settings::ConfigDir() + "/" + kCredentialsFileName; }

std::string EncodeCredentials(const Credentials& creds) {
  nlohmann::ordered_json j;
  j["access_token"] = creds.access_token;
  j["refresh_token"] = creds.refresh_token;
  j["expires_at"] = creds.expires_at;
  j["base_url"] = creds.base_url;
  // Only texts and an integer: the encoding cannot fail.
  return util::EncodeJSON(j).value_or("");
}

util::Result<Credentials> DecodeCredentials(std::string_view json) {
  auto value = ParseJSON(json);
  if (!value) return util::Fail(value.error());
  if (auto st = RequireObject(*value, "credentials"); !st) return util::Fail(st.error());
  Credentials creds;
  for (auto st : {ReadField(*value, "access_token", creds.access_token),
                  ReadField(*value, "refresh_token", creds.refresh_token),
                  ReadField(*value, "expires_at", creds.expires_at),
                  ReadField(*value, "base_url", creds.base_url)}) {
    if (!st) return util::Fail(st.error());
  }
  return creds;
}

util::Result<Credentials> LoadCredentials() {
  const std::string path = CredentialsPath();
  auto data = ReadTokenFile(path);
  if (!data) return util::Fail(data.error());
  auto creds = DecodeCredentials(*data);
  if (!creds) return util::Wrap(creds.error(), "decode " + path);
  return creds;
}

util::Status SaveCredentials(const Credentials& creds) {
  if (auto st = WriteTokenFile(CredentialsPath(), EncodeCredentials(creds)); !st) {
    return util::Wrap(st.error(), "save credentials");
  }
  return {};
}

util::Status DeleteCredentials() {
  const std::string path = CredentialsPath();
  if (::unlink(path.c_str()) != 0) return util::Fail(util::ErrnoError("remove " + path, errno));
  return {};
}

FreshToken EnsureFreshToken(const std::string& base_url) {
  return EnsureFreshToken(base_url, platform::SystemClock());
}

FreshToken EnsureFreshToken(const std::string& base_url, const platform::Clock& clock) {
  if (base_url.empty()) return {};
  auto creds = LoadCredentials();
  if (!creds) {
    // A refused file (a link, another user's, readable by others) reads as no login; say why.
    if (!creds.error().Is(util::ErrorKind::kNotFound))
      settings::Debugf("stored login not used: {}", creds.error());
    return {};
  }
  if (creds->base_url != base_url) return {};
  if (!IsStale(*creds, UnixSeconds(clock))) return {creds->access_token, true};
  if (creds->refresh_token.empty()) return {};
  auto renewed = RefreshToken(base_url, creds->refresh_token, clock);
  if (!renewed) {
    settings::Debugf("token refresh failed: {}", renewed.error());
    settings::Settings().refreshFailed = true;
    return {};
  }
  // A failed save leaves the old tokens on disk; the new one still serves this run.
  if (auto st = SaveCredentials(*renewed); !st) settings::Debugf("{}", st.error());
  return {renewed->access_token, true};
}

util::Result<Credentials> RefreshToken(const std::string& base_url,
                                       const std::string& refresh_token,
                                       const platform::Clock& clock) {
  static constexpr TokenExchangeTexts kRefreshTexts = {
      .request = "refresh token",
      .read_reply = "read token refresh reply",
      .decode_reply = "decode token refresh reply",
      .rejected = "",
      .refused = "token refresh refused (status {status}): {body}",
      .server_error = "token refresh failed: server status {status}",
      .failed = "token refresh failed (status {status}): {body}",
      .no_access_token = "token refresh reply carries no access token",
  };
  auto creds = ExchangeToken(NewHTTPClient(), base_url,
                             {{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}},
                             kRefreshTexts, clock, util::Context());
  if (!creds) return creds;
  // A server that does not rotate refresh tokens leaves the field out; the old one stays valid.
  if (creds->refresh_token.empty()) creds->refresh_token = refresh_token;
  return creds;
}

}  // namespace veldrin::client
