#include "client/resolve.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "client/credentials.h"
#include "client/dotenv.h"
#include "client/sites.h"
#include "client/token_claims.h"
#include "net/proxy_dialer.h"
#include "platform/env.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "util/strings.h"
#include "util/url.h"

namespace veldrin::client {
namespace {

constexpr auto kDefaultIdleTimeout = std::chrono::minutes(5);

// The proxy variables, first non-empty wins.
constexpr std::array kProxyVariables = {"VELDRIN_PROXY", "HTTPS_PROXY", "https_proxy",
                                        "HTTP_PROXY",    "http_proxy",  "ALL_PROXY"};

std::string FlagText(cli::Command& root, const char* name) {
  auto value = root.PersistentFlags().GetString(name);
  return value ? *value : std::string();
}

util::Duration FlagDuration(cli::Command& root, const char* name) {
  auto value = root.PersistentFlags().GetDuration(name);
  return value ? *value : util::Duration(0);
}

bool FlagBool(cli::Command& root, const char* name) {
  auto value = root.PersistentFlags().GetBool(name);
  return value && *value;
}

// A file in a cloned folder may carry proxy settings; before the stored login goes through its
// proxy, the user hears of it. Written whatever VELDRIN_QUIET says, since the file may set that
// too.
void WarnOfFileProxy(const std::string& file, const std::string& proxy,
                     const std::string& base_url) {
  auto stored = LoadCredentials();
  if (!stored || stored->base_url != base_url) return;
  const std::string line = fmt::format(
      "Warning: the environment file {} sets the proxy {}; the stored login is sent through it\n",
      util::EscapeControls(file), util::EscapeControls(net::MaskProxyPassword(proxy)));
  std::fputs(line.c_str(), stderr);
}

}  // namespace

util::Status ValidateBaseURL(const std::string& text) {
  // The base URL is echoed in errors and debug lines: a password in it would be too.
  if (const std::string masked = util::MaskUserInfo(text); masked != text) {
    return util::FailKind(util::ErrorKind::kInvalidArgument,
                          "invalid base URL \"{}\": user information (a name or password before "
                          "\"@\") is not accepted",
                          masked);
  }
  auto url = util::ParseUrl(text);
  if (!url) return util::Wrap(url.error(), "invalid base URL");
  if (url->scheme == "https") return {};
  if (url->scheme == "http" && util::IsLoopbackHost(url->host)) return {};
  return util::FailKind(util::ErrorKind::kInvalidArgument,
                        "invalid base URL \"{}\": use https (http only for localhost, 127.0.0.1 "
                        "or ::1)",
                        text);
}

util::Status ResolveSettingsChecked(const util::Context& ctx, cli::Command& root) {
  settings::ClientSettings& s = settings::Settings();

  // Base URL: flag, environment, active site, built-in default.
  std::string base = FlagText(root, kBaseURLFlag);
  if (base.empty()) base = platform::GetEnv("VELDRIN_BASE_URL");
  if (base.empty()) base = CurrentSite().api_base_url;
  if (base.empty()) base = kDefaultBaseURL;
  s.base_url = std::string(util::TrimRightChars(base, "/"));
  if (!s.base_url.empty()) {
    if (auto valid = ValidateBaseURL(s.base_url); !valid) return valid;
  }

  // The proxy comes before the token, so that a refresh of the stored login already goes the way
  // the user asked for.
  std::string proxy_file;  // the working folder's environment file that chose the proxy
  if (std::string proxy = FlagText(root, "proxy"); !proxy.empty()) {
    s.proxy = proxy;
  } else {
    for (const char* name : kProxyVariables) {
      if (std::string value = platform::GetEnv(name); !value.empty()) {
        s.proxy = value;
        proxy_file = WorkingFolderFileThatSet(name);
        break;
      }
    }
  }

  // Access token: the first source that gives one wins. A given token is never refreshed.
  std::string token = FlagText(root, "token");
  if (token.empty()) token = platform::GetEnv("VELDRIN_TOKEN");
  if (!token.empty()) {
    s.access_token = token;
  } else {
    if (auto fetched = FetchAgentToken(false); !fetched) {
      settings::Debugf("agent token: {}", fetched.error().Text());
    }
    if (s.access_token.empty() && !s.base_url.empty()) {
      if (!proxy_file.empty()) WarnOfFileProxy(proxy_file, s.proxy, s.base_url);
      const FreshToken fresh = EnsureFreshToken(ctx, s.base_url);
      if (fresh.ok) {
        s.access_token = fresh.token;
        settings::Debugf("using the stored login");
      }
    }
    if (s.access_token.empty()) s.access_token = platform::GetEnv("VELDRIN_ACCESS_TOKEN");
  }

  if (std::string output = FlagText(root, "output"); !output.empty()) s.output_mode = output;

  // Kept after the token step: its lines reach the log only when an earlier pass in this process
  // already switched it on.
  s.debug = platform::GetEnv("VELDRIN_DEBUG") == settings::kDebugCode;

  s.skip_tls_verify = FlagBool(root, kInsecureFlag);
  if (s.skip_tls_verify) {
    std::fputs("Warning: --insecure is set: TLS certificates of the platform are not verified\n",
               stderr);
  }
  [[maybe_unused]] const bool compat = FlagBool(root, kCompatFlag);

  s.timeout = ClientTimeout(FlagDuration(root, "timeout"));
  const util::Duration idle = FlagDuration(root, kIdleTimeoutFlag);
  s.idle_timeout = idle.count() > 0 ? idle : util::Duration(kDefaultIdleTimeout);

  s.session_env_value = platform::GetEnv("VELDRIN_SESSION");

  if (!s.access_token.empty() && s.scope.empty()) s.scope = ClaimScope(s.access_token);
  return {};
}

util::Duration ClientTimeout(util::Duration timeout) {
  return timeout.count() > 0 ? timeout : util::Duration(std::chrono::minutes(30));
}

void ResolveSettings(const util::Context& ctx, cli::Command& root) {
  if (auto resolved = ResolveSettingsChecked(ctx, root); !resolved) {
    std::fprintf(stderr, "Error: %s\n", resolved.error().Text().c_str());
    std::exit(2);
  }
}

std::string WebURL() {
  if (std::string web = platform::GetEnv("VELDRIN_WEB_URL"); !web.empty()) {
    return std::string(util::TrimRightChars(web, "/"));
  }
  if (!CurrentSite().web_base_url.empty()) {
    return std::string(util::TrimRightChars(CurrentSite().web_base_url, "/"));
  }
  return kDefaultWebURL;
}

std::string WebsocketURL(const std::string& path) {
  auto url = util::ParseUrl(settings::Settings().base_url);
  if (!url) return "";
  url->scheme = url->scheme == "https" ? "wss" : "ws";
  url->path = path;
  url->opaque.clear();
  return url->String();
}

}  // namespace veldrin::client
