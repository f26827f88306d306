#pragma once

#include <iosfwd>
#include <memory>

#include "cli/command.h"
#include "net/http_client.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::signin {

/// The platform's token revocation endpoint, appended to the API base URL.
inline constexpr const char* kRevokePath = "/oauth/revoke";

/// `logout`: asks the platform that issued the stored login to revoke its refresh token (the
/// answer is disregarded), then removes the stored login and the endpoint cache. The refresh
/// token only ever goes to the stored login's own base URL. Fails only when the stored login
/// exists and cannot be removed. The revocation is sent under `ctx`.
util::Status RunLogout(const util::Context& ctx, std::ostream& err, const net::HttpClient& http);

/// The `logout` command.
std::unique_ptr<cli::Command> NewLogoutCommand();

}  // namespace veldrin::signin
