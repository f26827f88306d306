#include "signin/oauth_flow.h"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/browser.h"
#include "settings/log.h"
#include "shell/build_info.h"
#include "util/base64url.h"
#include "util/json_fields.h"
#include "util/strings.h"
#include "util/url.h"
#include "util/url_decode.h"

namespace veldrin::signin {
namespace {

constexpr size_t kVerifierBytes = 48;
constexpr size_t kStateBytes = 16;
constexpr size_t kErrorBodyBytes = 4096;
constexpr const char* kPlainText = "text/plain; charset=utf-8";

constexpr const char* kSuccessPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Signed in</title></head>\n"
    "<body style=\"font-family: sans-serif; margin: 3em\"><h1>You are signed in to Openveld</h1>\n"
    "<p>You can close this window and return to the terminal.</p></body></html>\n";

util::Result<std::string> RandomText(size_t bytes, const char* what) {
  auto raw = platform::RandomBytes(bytes);
  if (!raw) return util::Wrap(raw.error(), fmt::format("draw the {}", what));
  return util::Base64UrlEncode(*raw);
}

// Form and query encoding the way a URL library writes a value map: names in sorted order, each
// name and value escaped, a blank as "+".
std::string EncodeForm(const std::map<std::string, std::string>& values) {
  std::string out;
  for (const auto& [name, value] : values) {
    if (!out.empty()) out += '&';
    out += util::QueryEscape(name) + "=" + util::QueryEscape(value);
  }
  return out;
}

// The first value of each parameter; pairs that do not decode are skipped.
std::map<std::string, std::string> ParseQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  for (const std::string& pair : util::Split(query, '&')) {
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    auto name = util::PercentDecode(std::string_view(pair).substr(0, eq), true);
    auto value = util::PercentDecode(
        eq == std::string::npos ? std::string_view() : std::string_view(pair).substr(eq + 1), true);
    if (!name || !value) continue;
    out.emplace(std::move(*name), std::move(*value));
  }
  return out;
}

std::string Param(const std::map<std::string, std::string>& query, const std::string& name) {
  auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

// Texts from the browser's callback reach the terminal inside error messages: control characters
// are shown escaped so that they cannot drive the terminal.
std::string Printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int64_t UnixSeconds(const platform::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.WallNow().time_since_epoch())
      .count();
}

util::Result<tokenReply> DecodeTokenReply(const net::HttpResponse& resp) {
  if (resp.body_error) return util::Wrap(*resp.body_error, "decode the token reply");
  auto value = util::ParseFirstJSONValue(resp.body);
  if (!value) return util::Wrap(value.error(), "decode the token reply");
  tokenReply reply;
  for (auto st : {util::RequireObject(*value, "token reply"),
                  util::ReadField(*value, "access_token", reply.access_token),
                  util::ReadField(*value, "refresh_token", reply.refresh_token),
                  util::ReadField(*value, "expires_in", reply.expires_in),
                  util::ReadField(*value, "token_type", reply.token_type),
                  util::ReadField(*value, "scope", reply.scope),
                  util::ReadField(*value, "id_token", reply.id_token)}) {
    if (!st) return util::Wrap(st.error(), "decode the token reply");
  }
  return reply;
}

}  // namespace

util::Result<std::string> pkceVerifier() { return RandomText(kVerifierBytes, "code verifier"); }

util::Result<std::string> randomState() { return RandomText(kStateBytes, "sign-in state"); }

std::string pkceChallenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  ::SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return util::Base64UrlEncode(
      std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

util::Status openBrowser(const std::string& url) { return platform::OpenBrowser(url); }

void oauthCallbackHandler::operator()(const net::CallbackRequest& request,
                                      net::CallbackResponder& responder) const {
  const size_t qmark = request.target.find('?');
  const auto query =
      ParseQuery(qmark == std::string::npos ? std::string_view()
                                            : std::string_view(request.target).substr(qmark + 1));
  auto refuse = [&](const std::string& answer, util::Error err) {
    (void)responder.Send(400, kPlainText, answer + "\n");
    if (!delivered->exchange(true)) errors->TrySend(std::move(err));
  };

  // The state comes first: a reply that is not ours is refused whatever else it carries.
  if (Param(query, "state") != flow->state) {
    refuse("Sign-in failed: this reply does not belong to the sign-in in progress.",
           util::Error("sign-in reply refused: its state does not match this sign-in"));
    return;
  }
  if (const std::string error = Param(query, "error"); !error.empty()) {
    const std::string description = Param(query, "error_description");
    refuse("Sign-in failed: " + description,
           util::Error(fmt::format("the platform refused the sign-in: {} ({})", Printable(error),
                                   Printable(description))));
    return;
  }
  const std::string code = Param(query, "code");
  if (code.empty()) {
    refuse("Sign-in failed: the reply carries no authorization code.",
           util::Error("sign-in reply carries no authorization code"));
    return;
  }
  if (delivered->exchange(true)) {
    (void)responder.Send(400, kPlainText,
                         "This sign-in has already finished. You can close this window.\n");
    return;
  }
  // The page goes out first, so the browser has it even when the server stops right after.
  (void)responder.Send(200, "text/html; charset=utf-8", kSuccessPage);
  codes->TrySend(code);
}

oauthFlow::oauthFlow(std::string base_url, std::string proxy_setting)
    : baseURL(std::move(base_url)), proxy(std::move(proxy_setting)) {}

oauthFlow::~oauthFlow() {
  if (shutdown_task_.joinable()) {
    shutdown_task_.request_stop();
    shutdown_task_.join();
  }
  if (server_) server_->Shutdown();
}

std::ostream& oauthFlow::Notices() const { return notices != nullptr ? *notices : std::cerr; }

util::Result<net::CallbackListener> oauthFlow::listen() const {
  return net::CallbackListener::Listen(kCallbackHost, kCallbackPort);
}

std::string oauthFlow::authorizeURL(const std::string& redirectURI) const {
  return baseURL + kAuthorizePath +
         EncodeForm({{"client_id", client::kOAuthClientID},
                     {"code_challenge", pkceChallenge(codeVerifier)},
                     {"code_challenge_method", "S256"},
                     {"redirect_uri", redirectURI},
                     {"response_type", "code"},
                     {"scope", kOAuthScope},
                     {"state", state}});
}

std::unique_ptr<net::CallbackServer> oauthFlow::serveCallback(
    net::CallbackListener listener, OnePlaceChannel<std::string>& codeCh,
    OnePlaceChannel<util::Error>& errCh) const {
  return net::CallbackServer::Start(std::move(listener), kCallbackPath,
                                    oauthCallbackHandler{this, &codeCh, &errCh});
}

net::HttpClient oauthFlow::httpClient() const {
  net::TransportOptions options;
  options.user_agent = shell::UserAgent();
  options.proxy = proxy;
  options.proxy_from_environment = true;
  return net::HttpClient(std::shared_ptr<net::Transport>(net::NewCurlTransport(options)),
                         std::chrono::seconds(10));
}

util::Result<client::Credentials> oauthFlow::exchangeCode(const std::string& code,
                                                          const std::string& redirectURI) const {
  const std::string token_url = baseURL + client::kTokenPath;
  net::HttpRequest req;
  req.method = "POST";
  req.url = token_url;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                 {"Accept", "application/json"}};
  req.body = EncodeForm({{"client_id", client::kOAuthClientID},
                         {"code", code},
                         {"code_verifier", codeVerifier},
                         {"grant_type", "authorization_code"},
                         {"redirect_uri", redirectURI}});
  req.max_reply_bytes = 1 << 20;
  const net::HttpClient http = client ? *client : httpClient();
  auto resp = http.Do(std::move(req), util::Context());
  if (!resp) return util::Wrap(resp.error(), "token request");

  if (resp->status != 200) {
    const std::string body(
        util::TrimSpace(std::string_view(resp->body).substr(0, kErrorBodyBytes)));
    const int status = resp->status;
    if (status == 400) {
      return util::Failf("the token endpoint {} rejected the request: {}", token_url, body);
    }
    if (status == 401 || status == 403) {
      return util::FailKind(util::ErrorKind::kPermissionDenied,
                            "the token endpoint {} refused the request (status {}): {}", token_url,
                            status, body);
    }
    if (status >= 500) {
      return util::Failf("the token endpoint failed with status {} ({})", status, token_url);
    }
    return util::Failf("token request failed with status {} at {}: {}", status, token_url, body);
  }

  auto reply = DecodeTokenReply(*resp);
  if (!reply) return util::Fail(reply.error());
  // Storing an empty token would replace a working login with one that cannot be used.
  if (reply->access_token.empty()) {
    return util::Failf("the token endpoint {} sent no access token", token_url);
  }
  client::Credentials creds;
  creds.access_token = reply->access_token;
  creds.refresh_token = reply->refresh_token;
  creds.expires_at = reply->expires_in > 0 ? UnixSeconds(*clock) + reply->expires_in : 0;
  creds.base_url = baseURL;
  return creds;
}

void oauthFlow::StartDelayedShutdown() {
  net::CallbackServer* server = server_.get();
  const platform::Clock* c = clock;
  shutdown_task_ = std::jthread([server, c](std::stop_token stop) {
    (void)c->Sleep(kShutdownDelay, util::Context(std::move(stop)));
    server->Shutdown();
  });
}

util::Result<client::Credentials> oauthFlow::Run() {
  VELDRIN_TRY_ASSIGN(std::string verifier, pkceVerifier());
  VELDRIN_TRY_ASSIGN(std::string drawn_state, randomState());
  codeVerifier = std::move(verifier);
  state = std::move(drawn_state);

  auto listener = listen();
  if (!listener) return util::Wrap(listener.error(), "start the sign-in callback listener");
  const std::string redirect = fmt::format(kRedirectURIFormat, listener->Port(), kCallbackPath);
  const std::string url = authorizeURL(redirect);
  server_ = serveCallback(std::move(*listener), codeCh_, errCh_);

  std::ostream& out = Notices();
  out << "Opening your browser to sign in to Openveld.\n";
  out << fmt::format("If it does not open, visit this URL:\n\n  {}\n\n", url);
  out.flush();
  if (auto opened = browser(url); !opened) settings::Debugf("{}", opened.error());
  out << "Waiting for the sign-in to finish in the browser...\n";
  out.flush();

  const util::SteadyTime start = clock->Now();
  const util::SteadyTime deadline = start + kSignInTimeLimit;
  util::SteadyTime next_reminder = start + kReminderInterval;
  const util::Context woken(wake_.get_token());
  for (;;) {
    if (auto err = errCh_.TryReceive()) {
      server_->Shutdown();
      return util::Fail(std::move(*err));
    }
    if (auto code = codeCh_.TryReceive()) {
      StartDelayedShutdown();
      return exchangeCode(*code, redirect);
    }
    const util::SteadyTime now = clock->Now();
    if (now >= deadline) {
      server_->Shutdown();
      return util::FailKind(util::ErrorKind::kTimeout,
                            "the sign-in timed out after 5 minutes without an answer from the "
                            "browser");
    }
    if (now >= next_reminder) {
      out << "Still waiting for the sign-in in the browser...\n";
      out.flush();
      next_reminder += kReminderInterval;
      continue;
    }
    (void)clock->Sleep(std::min(deadline, next_reminder) - now, woken);
  }
}

}  // namespace veldrin::signin
