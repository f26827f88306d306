#include "signin/login.h"

#include <fmt/format.h>

#include <ostream>

#include "client/api_call.h"
#include "client/credentials.h"
#include "client/guards.h"
#include "client/token_claims.h"
#include "settings/settings.h"
#include "shell/services.h"
#include "signin/oauth_flow.h"
#include "util/jwt.h"

namespace veldrin::signin {
namespace {

std::string Claim(const std::string& token, std::string_view name) {
  return util::TextClaim(client::DecodeJWTClaims(token), name);
}

}  // namespace

util::Result<client::Credentials> BrowserSignIn(const util::Context& ctx,
                                                const std::string& base_url,
                                                const std::string& proxy, std::ostream& notices) {
  OAuthFlow flow(base_url, proxy);
  flow.notices = &notices;
  return flow.Run(ctx);
}

util::Status RunLogin(const util::Context& ctx, const LoginOptions& options,
                      const shell::BuildInfo& build, std::ostream& err, const SignInFunc& sign_in) {
  if (!build.AllowsLogin("oauth")) {
    return util::Failf("the {} build does not offer sign-in through the browser", build.edition);
  }
  if (auto st = client::RequireBaseURL(); !st) return st;
  const settings::ClientSettings& settings = settings::Settings();

  if (!options.force && client::EnsureFreshToken(ctx, settings.base_url).ok) {
    err << "Already signed in. Use `veldrin login --force` to sign in again.\n";
    return {};
  }

  auto previous = client::LoadCredentials();
  const std::string previous_subject = previous ? Claim(previous->access_token, "sub") : "";

  // The folder that will hold the login is checked before the user spends the browser step.
  if (auto st = client::PrepareCredentialsFolder(); !st) {
    return util::Wrap(st.error(), "could not store the new login");
  }
  auto creds = sign_in(ctx, settings.base_url, settings.proxy, err);
  if (!creds) return util::Wrap(creds.error(), "sign-in failed");
  if (auto st = client::SaveCredentials(*creds); !st) {
    return util::Wrap(st.error(), "could not store the new login");
  }
  // Cached endpoint documents belong to the previous user.
  if (previous && Claim(creds->access_token, "sub") != previous_subject) {
    client::ClearEndpointCache();
  }
  err << "Signed in.\n";
  return {};
}

util::Status RunLoginStatus(const util::Context& ctx, std::ostream& err) {
  if (auto st = client::RequireBaseURL(); !st) return st;
  const client::FreshToken fresh = client::EnsureFreshToken(ctx, settings::Settings().base_url);
  if (!fresh.ok) {
    err << "Not signed in. Run `veldrin login` to sign in.\n";
    return {};
  }
  const std::string email = Claim(fresh.token, "email");
  if (email.empty()) {
    err << "Signed in (no e-mail address is known for this login).\n";
  } else {
    err << fmt::format("Signed in as {}.\n", email);
  }
  return {};
}

std::unique_ptr<cli::Command> NewLoginCommand() {
  auto login = std::make_unique<cli::Command>(
      "login", "Sign in through the browser",
      "Signs you in to the Openveld platform through your web browser and stores the login in\n"
      "the configuration folder. A usable stored login is kept unless --force is given.");
  login->Flags().Bool("force", "", false, "sign in again even when a usable login is stored");
  login->args = cli::ArbitraryArgs();
  login->run = [](cli::Command& cmd, const cli::Args&, const cli::RunContext& run) -> util::Status {
    LoginOptions options;
    if (auto force = cmd.Flags().GetBool("force")) options.force = *force;
    return RunLogin(run.ctx, options, shell::ServicesOf(run).build, cmd.ErrOrStderr());
  };

  auto status = std::make_unique<cli::Command>("status", "Show whether you are signed in");
  status->run = [](cli::Command& cmd, const cli::Args&,
                   const cli::RunContext& run) -> util::Status {
    return RunLoginStatus(run.ctx, cmd.ErrOrStderr());
  };
  login->AddCommand(std::move(status));
  return login;
}

}  // namespace veldrin::signin
