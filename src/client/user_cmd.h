#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "client/rest_core.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::client {

/// The platform paths of the account resources.
inline constexpr const char* kUserMePath = "/v1/user/me";
inline constexpr const char* kUserBalancePath = "/v1/user/balance";
inline constexpr const char* kUserWalletsPath = "/v1/user/wallets";

/// The "user" group: `user me`, `user balance` and `user wallets`.
std::unique_ptr<cli::Command> NewUserCommand();

/// Sends one request and prints the platform's whole reply, as it came, through the result
/// printer in the settings' output mode; an error carries `what` in front ("get balance: ...")
/// and prints nothing.
util::Status CallAndPrint(const util::Context& ctx, std::ostream& out, std::ostream& err,
                          const std::string& method, const std::string& path, const JSONBody& body,
                          std::string_view what);

util::Status RunUserMe(const util::Context& ctx, std::ostream& out, std::ostream& err);
util::Status RunUserBalance(const util::Context& ctx, std::ostream& out, std::ostream& err);
util::Status RunUserWallets(const util::Context& ctx, std::ostream& out, std::ostream& err);

}  // namespace veldrin::client
