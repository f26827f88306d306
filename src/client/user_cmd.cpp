/*
 * Builds the "user" group and runs its subcommands, each of them a single GET through
 * CallAndPrint. They differ only in the path and the closing phrase, so plain functions of one
 * signature are enough, and Subcommand adapts them to the run hook of a command.
 */
#include "client/user_cmd.h"

#include "client/call_and_print.h"

namespace veldrin::client {
namespace {

using RunFn = util::Status (*)(const util::Context&, std::ostream&, std::ostream&);

std::unique_ptr<cli::Command> Subcommand(const char* use, const char* short_desc, RunFn action) {
  auto cmd = std::make_unique<cli::Command>(use, short_desc);
  // Positional arguments are dropped here. The streams are asked for when the command runs, not
  // when it is built, because RunEntry sets them on the root only after the tree exists.
  cmd->run = [action](cli::Command& c, const cli::Args&, const cli::RunContext& run) {
    return action(run.ctx, c.OutOrStdout(), c.ErrOrStderr());
  };
  return cmd;
}

}  // namespace

util::Status RunUserMe(const util::Context& ctx, std::ostream& out, std::ostream& err) {
  return CallAndPrint(ctx, out, err, "GET", kUserMePath, std::nullopt, "get user");
}

util::Status RunUserBalance(const util::Context& ctx, std::ostream& out, std::ostream& err) {
  return CallAndPrint(ctx, out, err, "GET", kUserBalancePath, std::nullopt, "get balance");
}

util::Status RunUserWallets(const util::Context& ctx, std::ostream& out, std::ostream& err) {
  return CallAndPrint(ctx, out, err, "GET", kUserWalletsPath, std::nullopt, "get wallets");
}

std::unique_ptr<cli::Command> NewUserCommand() {
  auto cmd =
      std::make_unique<cli::Command>("user", "Show your account: profile, balance and wallets");
  cmd->AddCommand(Subcommand("me", "Show the signed-in user", RunUserMe));
  cmd->AddCommand(Subcommand("balance", "Show the account balance", RunUserBalance));
  cmd->AddCommand(Subcommand("wallets", "List your wallets", RunUserWallets));
  return cmd;
}

}  // namespace veldrin::client
