#include "signin/oauth_flow.h"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

#include "client/token_exchange.h"
#include "net/client_factory.h"
#include "platform/atomic_file.h"
#include "platform/browser.h"
#include "settings/log.h"
#include "shell/build_info.h"
#include "signin/oauth_callback.h"
#include "util/base64url.h"
#include "util/json_fields.h"
#include "util/strings.h"
#include "util/url.h"
#include "util/url_decode.h"

namespace veldrin::signin {
namespace {

constexpr size_t kVerifierBytes = 48;
constexpr size_t kStateBytes = 16;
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

// How the code exchange words its errors; the refresh of a stored login words its own.
constexpr client::TokenExchangeTexts kCodeExchangeTexts = {
    .request = "token request",
    .read_reply = "decode the token reply",
    .decode_reply = "decode the token reply",
    .rejected = "the token endpoint {url} rejected the request: {body}",
    .refused = "the token endpoint {url} refused the request (status {status}): {body}",
    .server_error = "the token endpoint failed with status {status} ({url})",
    .failed = "token request failed with status {status} at {url}: {body}",
    .no_access_token = "the token endpoint {url} sent no access token",
    .check_all_fields = true,
};

}  // namespace

util::Result<std::string> PkceVerifier() { return RandomText(kVerifierBytes, "code verifier"); }

util::Result<std::string> RandomState() { return RandomText(kStateBytes, "sign-in state"); }

std::string PkceChallenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  ::SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return util::Base64UrlEncode(
      std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

util::Status OpenBrowser(const std::string& url) { return platform::OpenBrowser(url); }

void OAuthCallbackHandler::operator()(const net::CallbackRequest& request,
                                      net::CallbackResponder& responder) const {
  const size_t qmark = request.target.find('?');
  const auto query =
      ParseQuery(qmark == std::string::npos ? std::string_view()
                                            : std::string_view(request.target).substr(qmark + 1));
  auto refuse = [&](const std::string& answer, util::Error err) {
    (void)responder.Send(400, kPlainText, answer + "\n");
    if (!delivered->exchange(true)) result->Offer(util::Fail(std::move(err)));
  };

  // The state comes first: a reply that is not ours is refused whatever else it carries.
  if (Param(query, "state") != flow->state) {
    refuse("Sign-in failed: this reply does not belong to the sign-in in progress.",
           util::Error("sign-in reply refused: its state does not match this sign-in"));
    return;
  }
  if (const std::string error = Param(query, "error"); !error.empty()) {
    const std::string description = Param(query, "error_description");
    // Texts from the browser's callback reach the terminal inside the error message: control
    // characters are shown escaped so that they cannot drive the terminal.
    refuse(
        "Sign-in failed: " + description,
        util::Error(fmt::format("the platform refused the sign-in: {} ({})",
                                util::EscapeControls(error), util::EscapeControls(description))));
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
  result->Offer(code);
}

OAuthFlow::OAuthFlow(std::string api_base_url, std::string proxy_setting)
    : base_url(std::move(api_base_url)), proxy(std::move(proxy_setting)) {}

OAuthFlow::~OAuthFlow() {
  if (shutdown_task_.joinable()) {
    shutdown_task_.request_stop();
    shutdown_task_.join();
  }
  if (server_) server_->Shutdown();
}

std::ostream& OAuthFlow::Notices() const { return notices != nullptr ? *notices : std::cerr; }

util::Result<net::CallbackListener> OAuthFlow::listen() const {
  return net::CallbackListener::Listen(kCallbackHost, kCallbackPort);
}

std::string OAuthFlow::AuthorizeURL(const std::string& redirect_uri) const {
  return base_url + kAuthorizePath +
         util::EncodeForm({{"client_id", client::kOAuthClientID},
                           {"code_challenge", PkceChallenge(code_verifier)},
                           {"code_challenge_method", "S256"},
                           {"redirect_uri", redirect_uri},
                           {"response_type", "code"},
                           {"scope", kOAuthScope},
                           {"state", state}});
}

std::unique_ptr<net::CallbackServer> OAuthFlow::ServeCallback(net::CallbackListener listener) {
  return net::CallbackServer::Start(std::move(listener), kCallbackPath,
                                    OAuthCallbackHandler{this, &callback_result_});
}

net::HttpClient OAuthFlow::MakeHttpClient() const {
  return net::NewClient({
      .proxy = net::ProxyPolicy::kSettingElseEnvironment,
      .proxy_setting = proxy,
      .logging = false,
      .timeout = std::chrono::seconds(10),
      .user_agent = shell::UserAgent(),
  });
}

util::Result<client::Credentials> OAuthFlow::ExchangeCode(const util::Context& ctx,
                                                          const std::string& code,
                                                          const std::string& redirect_uri) const {
  const net::HttpClient http = client ? *client : MakeHttpClient();
  return client::ExchangeToken(http, base_url,
                               {{"code", code},
                                {"code_verifier", code_verifier},
                                {"grant_type", "authorization_code"},
                                {"redirect_uri", redirect_uri}},
                               kCodeExchangeTexts, *clock, ctx);
}

void OAuthFlow::StartDelayedShutdown() {
  net::CallbackServer* server = server_.get();
  const platform::Clock* c = clock;
  shutdown_task_ = std::jthread([server, c](std::stop_token stop) {
    (void)c->Sleep(kShutdownDelay, util::Context(std::move(stop)));
    server->Shutdown();
  });
}

util::Result<client::Credentials> OAuthFlow::Run(const util::Context& ctx) {
  VELDRIN_TRY_ASSIGN(std::string verifier, PkceVerifier());
  VELDRIN_TRY_ASSIGN(std::string drawn_state, RandomState());
  code_verifier = std::move(verifier);
  state = std::move(drawn_state);

  auto listener = listen();
  if (!listener) return util::Wrap(listener.error(), "start the sign-in callback listener");
  const std::string redirect = fmt::format(kRedirectURIFormat, listener->Port(), kCallbackPath);
  const std::string url = AuthorizeURL(redirect);
  server_ = ServeCallback(std::move(*listener));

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
  for (;;) {
    // The callback's Offer cuts the clock's sleep short.
    if (auto result = callback_result_.WaitUntil(*clock, std::min(deadline, next_reminder), ctx)) {
      if (!*result) {
        server_->Shutdown();
        return util::Fail(std::move(result->error()));
      }
      StartDelayedShutdown();
      return ExchangeCode(ctx, **result, redirect);
    }
    if (auto live = ctx.Err(clock->Now()); !live) {
      server_->Shutdown();
      return util::Fail(live.error());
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
    }
  }
}

}  // namespace veldrin::signin
