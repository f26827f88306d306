/*
 * Obtains an agent token from the cheapest source available and puts it in the shared settings.
 * FetchAgentToken tries a token already in the settings, then one from the environment, then the
 * cache file, and only then trades the agent's credential at the credentials service. A token
 * received from the service is also written to the cache for later runs. With force, the first
 * three sources are skipped.
 */
#include "client/token_claims.h"

#include "client/resolve.h"
#include "client/token_file.h"
#include "net/client_factory.h"
#include "net/http_client.h"
#include "platform/env.h"
#include "platform/files.h"
#include "settings/config_dir.h"
#include "settings/settings.h"
#include "shell/build_info.h"
#include "util/context.h"
#include "util/json_fields.h"
#include "util/json_writer.h"
#include "util/strings.h"

namespace veldrin::client {
namespace {

constexpr const char* kAgentTokenMethod = "agent-token";
// In seconds: a cached token with five minutes or less to live is not reused, so it does not run
// out in the middle of a command.
constexpr int64_t kReuseMargin = 300;
constexpr size_t kErrorBodyBytes = 4096;

// For tokens that come without a service reply; the scope is taken from the token's own claim.
void Install(const std::string& token) {
  settings::ClientSettings& s = settings::Settings();
  s.access_token = token;
  s.scope = ClaimScope(token);
}

util::Status RequestAgentToken(const std::string& credential) {
  const std::string service = platform::GetEnv(kCredentialsServiceVar);
  if (service.empty()) {
    return util::Failf("agent token: {} is not set", kCredentialsServiceVar);
  }
  // The agent's credential is a secret: it goes over TLS, or to this machine only.
  if (auto st = ValidateBaseURL(service); !st) return util::Wrap(st.error(), "agent token service");
  net::HttpRequest req;
  req.method = "POST";
  req.url = service + kAgentTokenPath;
  req.headers = {{"Authorization", "Bearer " + credential, true}};
  req.max_reply_bytes = 1 << 20;
  // Logging is off for this client, whose request carries the credential and whose reply carries
  // the token.
  const net::HttpClient client = net::NewClient({
      .proxy = net::ProxyPolicy::kEnvironment,
      .logging = false,
      .timeout = std::chrono::seconds(10),
      .user_agent = shell::UserAgent(),
  });
  // A stop of the command does not cut the trade short; the time-out above bounds it.
  auto resp = client.Do(std::move(req), util::Context());
  if (!resp) return util::Wrap(resp.error(), "request agent token");
  // The status is judged before body_error, so a refusal is reported as such even when its body
  // arrived incomplete.
  if (resp->status != 200) {
    // The cut counts the server's raw bytes; escaping comes afterwards and can make the quoted
    // text longer.
    const std::string body = util::EscapeServerText(util::CutUtf8(resp->body, kErrorBodyBytes));
    if (resp->status == 401) return util::Failf("agent token refused: {}", body);
    return util::Failf("agent token request failed with status {}: {}", resp->status, body);
  }
  if (resp->body_error) return util::Wrap(*resp->body_error, "read agent token reply");
  auto value = util::ParseFirstJSONValue(resp->body);
  if (!value) return util::Wrap(value.error(), "decode agent token reply");
  std::string token;
  std::string scope;
  int64_t ttl = 0;
  // The braced list is evaluated from left to right before the loop begins, so all the reads have
  // run by then and the loop reports the earliest failure.
  for (auto st :
       {util::RequireObject(*value, "agent token reply"), util::ReadField(*value, "token", token),
        util::ReadField(*value, "scope", scope), util::ReadField(*value, "ttl", ttl)}) {
    if (!st) return util::Wrap(st.error(), "decode agent token reply");
  }
  // Reached only when each field was read without error. The cache write that follows may fail
  // without failing the command, as the token is already installed; a later run then has to ask
  // the service again.
  settings::Settings().access_token = token;
  settings::Settings().scope = scope;
  (void)SaveCachedAgentToken(token, scope);
  return {};
}

}  // namespace

std::string ClaimScope(const std::string& token) {
  return util::TextClaim(util::DecodeJWTClaims(token), "scope");
}

util::Status FetchAgentToken(bool force) {
  return FetchAgentToken(force, shell::CurrentBuildInfo().AllowsLogin(kAgentTokenMethod),
                         platform::SystemClock());
}

util::Status FetchAgentToken(bool force, bool method_offered, const platform::Clock& clock) {
  // A build without this login method treats the step as not applicable, unless the caller
  // insisted on a new token.
  if (!method_offered) {
    if (force) return util::Failf("this build does not offer agent tokens");
    return {};
  }
  const std::string credential = platform::GetEnv(kAgentKeyVar);
  const std::string ready = platform::GetEnv(kAgentTokenVar);
  if (force) {
    if (credential.empty()) return util::Failf("agent token: {} is not set", kAgentKeyVar);
    return RequestAgentToken(credential);
  }
  // The order below is the precedence: a token that is already set wins over the environment, and
  // the environment over the cache.
  if (!settings::Settings().access_token.empty()) return {};
  if (!ready.empty()) {
    Install(ready);
    return {};
  }
  // Having no credential is not an error here, since the user may be signing in another way; only
  // force requires one.
  if (credential.empty()) return {};
  if (auto cached = LoadCachedAgentToken(clock)) {
    Install(*cached);
    return {};
  }
  return RequestAgentToken(credential);
}

std::string AgentTokenCachePath() {
  const std::string folder = shell::CurrentBuildInfo().login_text;
  return (folder.empty() ? settings::ConfigDir() : folder) + "/" + kAgentTokenCacheName;
}

// An empty result means "ask the service", whatever the cause. Only undecodable content is
// deleted; an unreadable or expired file is left in place, and a later save writes to the same
// path.
std::optional<std::string> LoadCachedAgentToken(const platform::Clock& clock) {
  const std::string path = AgentTokenCachePath();
  auto data = ReadTokenFile(path);
  if (!data) return std::nullopt;
  auto value = util::ParseJSON(*data);
  std::string token;
  std::string scope;
  const bool valid = value && value->is_object() && util::ReadField(*value, "token", token) &&
                     util::ReadField(*value, "scope", scope);
  if (!valid) {
    [[maybe_unused]] auto removed = platform::RemoveFile(path);
    return std::nullopt;
  }
  const int64_t exp = util::NumericClaim(util::DecodeJWTClaims(token), "exp");
  if (exp == 0) return std::nullopt;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(clock.WallNow().time_since_epoch()).count();
  // With now at 1000, an exp of 1300 is refused and 1301 is accepted.
  if (exp <= now + kReuseMargin) return std::nullopt;
  return token;
}

util::Status SaveCachedAgentToken(const std::string& token, const std::string& scope) {
  // Each inner pair begins with a string, so the JSON library builds an object from this list, not
  // an array.
  nlohmann::json cache = {{"scope", scope}, {"token", token}};
  // A failed encoding returns before the file is touched, so an earlier cache survives.
  VELDRIN_TRY_ASSIGN(const std::string text, util::EncodeJSON(cache));
  return WriteTokenFile(AgentTokenCachePath(), text);
}

}  // namespace veldrin::client
