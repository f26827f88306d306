#include "signin/logout.h"

#include <fmt/format.h>

#include <ostream>

#include "client/api_call.h"
#include "client/credentials.h"
#include "client/resolve.h"
#include "client/rest_core.h"
#include "settings/settings.h"
#include "util/url.h"

namespace veldrin::signin {
namespace {

void Revoke(const util::Context& ctx, const net::HttpClient& http, const std::string& base_url,
            const std::string& refresh_token) {
  net::HttpRequest req;
  req.method = "POST";
  req.url = base_url + kRevokePath;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // Names in sorted order, as a form encoder writes them.
  req.body = "client_id=" + util::QueryEscape(client::kOAuthClientID) +
             "&token=" + util::QueryEscape(refresh_token) + "&token_type_hint=refresh_token";
  req.max_reply_bytes = size_t{64} * 1024;
  req.follow_redirects = false;
  // Whatever the platform answers, the local login goes.
  (void)http.Do(std::move(req), ctx);
}

}  // namespace

util::Status RunLogout(const util::Context& ctx, std::ostream& err, const net::HttpClient& http) {
  auto creds = client::LoadCredentials();
  if (creds && !creds->refresh_token.empty()) {
    // The token is revoked only where it was issued: another base URL in effect (a flag, an
    // override, another site) must never receive it.
    const std::string& origin = creds->base_url;
    if (origin.empty() || !client::ValidateBaseURL(origin)) {
      err << "The stored login names no usable platform address; revoking it at the platform was "
             "skipped.\n";
    } else {
      Revoke(ctx, http, origin, creds->refresh_token);
      if (origin != settings::Settings().base_url) {
        err << fmt::format("The stored login was issued by {}; the revocation was sent there.\n",
                           origin);
      }
    }
  }

  util::Status removed = client::DeleteCredentials();
  client::ClearEndpointCache();
  if (!removed && !removed.error().Is(util::ErrorKind::kNotFound)) {
    return util::Wrap(removed.error(), "could not remove the stored login");
  }
  err << "Signed out.\n";
  return {};
}

std::unique_ptr<cli::Command> NewLogoutCommand() {
  auto cmd = std::make_unique<cli::Command>("logout", "Sign out and remove the stored login");
  cmd->annotations["offline"] = "true";
  cmd->run = [](cli::Command& self, const cli::Args&, const cli::RunContext& run) -> util::Status {
    return RunLogout(run.ctx, self.ErrOrStderr(), client::NewHTTPClient());
  };
  return cmd;
}

}  // namespace veldrin::signin
