#include "client/credentials.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <set>

#include "client/rest_core.h"
#include "client/token_exchange.h"
#include "client/token_file.h"
#include "platform/files.h"
#include "settings/config_dir.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "util/json_fields.h"
#include "util/json_record.h"
#include "util/json_writer.h"
#include "util/jwt.h"
#include "util/strings.h"

namespace veldrin::client {
namespace {

constexpr int64_t kFreshnessMargin = 60;

int64_t UnixSeconds(const platform::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.WallNow().time_since_epoch())
      .count();
}

constexpr util::JSONField<Credentials> kCredentialsFields[] = {
    {"access_token", &Credentials::access_token},
    {"refresh_token", &Credentials::refresh_token},
    {"expires_at", &Credentials::expires_at},
    {"base_url", &Credentials::base_url},
};

// A renewal this process could not store. The refresh token on disk may be spent already, so
// the file is not read again to undo the renewal; the record is kept with the path it belongs to.
struct UnsavedLogin {
  std::string path;
  Credentials creds;
};

std::mutex& UnsavedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<UnsavedLogin>& Unsaved() {
  static std::optional<UnsavedLogin> unsaved;
  return unsaved;
}

void ForgetUnsaved(const std::string& path) {
  const std::lock_guard lock(UnsavedMutex());
  if (Unsaved() && Unsaved()->path == path) Unsaved().reset();
}

void NoticeRefusedLogin(const util::Error& error) {
  static std::mutex mutex;
  static std::set<std::string> told;
  const std::string reason = util::EscapeControls(error.Text());
  {
    const std::lock_guard lock(mutex);
    if (!told.insert(CredentialsPath() + "\n" + reason).second) return;
  }
  settings::Noticef("The stored login in {} is not used: {}",
                    util::EscapeControls(CredentialsPath()), reason);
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
  // Only texts and an integer: the encoding cannot fail.
  return util::EncodeJSON(util::EncodeRecord(creds, kCredentialsFields)).value_or("");
}

util::Result<Credentials> DecodeCredentials(std::string_view json) {
  VELDRIN_TRY_ASSIGN(const nlohmann::json value, util::ParseJSON(json));
  VELDRIN_TRY(util::RequireObject(value, "credentials"));
  Credentials creds;
  VELDRIN_TRY(util::DecodeRecord(value, kCredentialsFields, creds));
  return creds;
}

util::Result<Credentials> LoadCredentials() {
  const std::string path = CredentialsPath();
  {
    const std::lock_guard lock(UnsavedMutex());
    if (Unsaved() && Unsaved()->path == path) return Unsaved()->creds;
  }
  VELDRIN_TRY_ASSIGN(const std::string data, ReadTokenFile(path));
  auto creds = DecodeCredentials(data);
  if (!creds) return util::Wrap(creds.error(), "decode " + path);
  return creds;
}

util::Status SaveCredentials(const Credentials& creds) {
  const std::string path = CredentialsPath();
  if (auto st = WriteTokenFile(path, EncodeCredentials(creds)); !st) {
    return util::Wrap(st.error(), "save credentials");
  }
  ForgetUnsaved(path);
  return {};
}

util::Status PrepareCredentialsFolder() { return MakeTokenFolder(settings::ConfigDir()); }

util::Status DeleteCredentials() {
  const std::string path = CredentialsPath();
  ForgetUnsaved(path);
  RemoveStaleTempFiles(settings::ConfigDir());
  return platform::RemoveFile(path);
}

FreshToken EnsureFreshToken(const util::Context& ctx, const std::string& base_url,
                            const platform::Clock& clock) {
  if (base_url.empty()) return {};
  auto creds = LoadCredentials();
  if (!creds) {
    // A refused file (a link, another user's, readable by others, undecodable) reads as no
    // login; the user hears why, once per reason, rather than a bare "not signed in".
    if (!creds.error().Is(util::ErrorKind::kNotFound)) NoticeRefusedLogin(creds.error());
    return {};
  }
  if (creds->base_url != base_url) return {};
  if (!IsStale(*creds, UnixSeconds(clock))) return {creds->access_token, true};
  if (creds->refresh_token.empty()) return {};
  auto renewed = RefreshToken(ctx, base_url, creds->refresh_token, clock);
  if (!renewed) {
    settings::Debugf("token refresh failed: {}", renewed.error());
    settings::Settings().refresh_failed = true;
    return {};
  }
  // A failed save leaves the old tokens on disk, whose refresh token the server may have spent:
  // the renewed ones serve the rest of this process, and the user hears why the next run may
  // ask for a new login.
  if (auto st = SaveCredentials(*renewed); !st) {
    const std::string path = CredentialsPath();
    {
      const std::lock_guard lock(UnsavedMutex());
      Unsaved() = UnsavedLogin{path, *renewed};
    }
    std::fputs(fmt::format("Warning: the renewed login could not be saved to {}: {}\n",
                           util::EscapeControls(path), util::EscapeControls(st.error().Text()))
                   .c_str(),
               stderr);
  }
  return {renewed->access_token, true};
}

util::Result<Credentials> RefreshToken(const util::Context& ctx, const std::string& base_url,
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
                             kRefreshTexts, clock, ctx);
  if (!creds) return creds;
  // A server that does not rotate refresh tokens leaves the field out; the old one stays valid.
  if (creds->refresh_token.empty()) creds->refresh_token = refresh_token;
  return creds;
}

}  // namespace veldrin::client
