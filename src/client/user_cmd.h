#pragma once

#include <memory>
#include <ostream>

#include "cli/command.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::client {

/// The platform paths of the account resources.
inline constexpr const char* kUserMePath = "/v1/user/me";
inline constexpr const char* kUserBalancePath = "/v1/user/balance";
inline constexpr const char* kUserWalletsPath = "/v1/user/wallets";

/// The "user" group: `user me`, `user balance` and `user wallets`.
std::unique_ptr<cli::Command> NewUserCommand();

util::Status RunUserMe(const util::Context& ctx, std::ostream& out, std::ostream& err);
util::Status RunUserBalance(const util::Context& ctx, std::ostream& out, std::ostream& err);
util::Status RunUserWallets(const util::Context& ctx, std::ostream& out, std::ostream& err);

}  // namespace veldrin::client
