#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "client/credentials.h"
#include "net/callback_server.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "util/error.h"
#include "util/waiter.h"

namespace veldrin::signin {

/// The callback listener binds the loopback address only, on a port the system picks; the
/// redirect URI carries that port, then the callback path.
inline constexpr const char* kCallbackHost = "127.0.0.1";
inline constexpr int kCallbackPort = 0;
inline constexpr const char* kCallbackPath = "/callback";
inline constexpr const char* kRedirectURIFormat = "http://127.0.0.1:{}{}";
/// The authorization endpoint under the API base URL, with its query separator.
inline constexpr const char* kAuthorizePath = "/oauth/authorize?";
/// The scopes this program asks for: the user's identity and a refresh token.
inline constexpr const char* kOAuthScope = "openid profile email offline_access";

inline constexpr std::chrono::seconds kSignInTimeLimit{300};
inline constexpr std::chrono::seconds kReminderInterval{30};
/// How long the callback server keeps answering after the code arrived.
inline constexpr std::chrono::seconds kShutdownDelay{1};

/// The PKCE code verifier: 48 random bytes as URL-safe Base64 without padding (64 characters).
util::Result<std::string> PkceVerifier();
/// The OAuth state: 16 random bytes as URL-safe Base64 without padding (22 characters).
util::Result<std::string> RandomState();
/// The S256 challenge: URL-safe Base64 without padding of the verifier's SHA-256 (43 characters).
std::string PkceChallenge(const std::string& verifier);

/// Opens the system's browser on the URL; fails only when the opener cannot be started.
util::Status OpenBrowser(const std::string& url);

/// One sign-in through the browser with the authorization-code grant and PKCE (S256). It stores
/// nothing: the caller saves the credentials it returns. One object serves one sign-in.
class OAuthFlow {
 public:
  std::string base_url;  // API base URL without a trailing "/"
  std::string proxy;     // the proxy setting; applied to the token request only
  std::string code_verifier;
  std::string state;

  // What the flow talks to; the defaults are the real ones.
  const platform::Clock* clock = &platform::SystemClock();
  std::ostream* notices = nullptr;  // none: standard error
  std::function<util::Status(const std::string& url)> browser = OpenBrowser;
  /// The token request's client; none: MakeHttpClient().
  std::optional<net::HttpClient> client;

  OAuthFlow(std::string api_base_url, std::string proxy_setting);
  /// Cuts the delayed shutdown short and shuts the callback server down.
  ~OAuthFlow();
  OAuthFlow(const OAuthFlow&) = delete;
  OAuthFlow& operator=(const OAuthFlow&) = delete;

  /// The whole sign-in: listen, show and open the authorization URL, wait up to 300 seconds for
  /// the callback (a reminder every 30), then exchange the code.
  /// The wait ends early, with the context's error, when the context is cancelled.
  util::Result<client::Credentials> Run(const util::Context& ctx);

  util::Result<net::CallbackListener> listen() const;
  std::string AuthorizeURL(const std::string& redirect_uri) const;
  /// Trades the code for tokens. A reply without an access token is a failed sign-in.
  util::Result<client::Credentials> ExchangeCode(const util::Context& ctx, const std::string& code,
                                                 const std::string& redirect_uri) const;
  /// A client of its own: the flow's proxy (else the environment's), a 10-second limit, no
  /// debug-logging transport.
  net::HttpClient MakeHttpClient() const;

 private:
  std::ostream& Notices() const;
  /// Serves the callback route on the listener; the first result (the code, or why a reply was
  /// refused) goes to the waiting Run.
  std::unique_ptr<net::CallbackServer> ServeCallback(net::CallbackListener listener);
  void StartDelayedShutdown();

  util::Waiter<util::Result<std::string>> callback_result_;
  std::unique_ptr<net::CallbackServer> server_;
  std::jthread shutdown_task_;
};

}  // namespace veldrin::signin
