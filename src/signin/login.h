#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "cli/command.h"
#include "client/credentials.h"
#include "shell/build_info.h"
#include "util/error.h"

namespace veldrin::signin {

/// One browser sign-in against the base URL with the proxy setting; notices go to the stream.
using SignInFunc = std::function<util::Result<client::Credentials>(
    const util::Context& ctx, const std::string& base_url, const std::string& proxy,
    std::ostream& notices)>;

/// The real sign-in: an OAuthFlow run once.
util::Result<client::Credentials> BrowserSignIn(const util::Context& ctx,
                                                const std::string& base_url,
                                                const std::string& proxy, std::ostream& notices);

struct LoginOptions {
  bool force = false;  // sign in again even when a usable login is stored
};

/// `login`: keeps a usable stored login unless forced; otherwise signs in through the browser,
/// stores the new login and empties the endpoint cache when the user changed. Notices go to `err`.
util::Status RunLogin(const util::Context& ctx, const LoginOptions& options,
                      const shell::BuildInfo& build, std::ostream& err,
                      const SignInFunc& sign_in = BrowserSignIn);

/// `login status`: whether a usable login is stored for the active base URL, and for whom.
util::Status RunLoginStatus(const util::Context& ctx, std::ostream& err);

/// The `login` command with its `status` subcommand.
std::unique_ptr<cli::Command> NewLoginCommand();

}  // namespace veldrin::signin
