#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "instances/calls.h"
#include "remote/rpc_caller.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::remote {

/// A joined "fs" channel: its caller, and the function that closes it (called once).
struct FsChannel {
  std::unique_ptr<RPCCaller> caller;
  std::function<void()> close;
};

/// Opens and joins the "fs" channel of an instance.
using FsDial = std::function<util::Result<FsChannel>(const util::Context&, const std::string& id)>;

/// The real channel: a fresh ticket, the instance channel joined to "fs".
util::Result<FsChannel> DialFsChannel(const util::Context& ctx, const std::string& id);

/// What an fs run function writes to and connects with, apart from its parser.
struct FsIo {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  /// The settings' output mode.
  std::string output_mode;
  /// Waits of an instance that has to be resumed first.
  instances::WaitEnv wait;
  FsDial dial;
  /// Whether standard error is an interactive terminal (the write's progress line).
  bool err_is_terminal = false;
  /// The descriptor the write reads when standard input is its source.
  int stdin_fd = 0;

  /// True when the output mode is empty or exactly "text".
  bool TextMode() const;
  /// Prints the value through the result printer in the output mode; a failure is ignored.
  void Print(const nlohmann::json& value) const;
};

/// The command's streams, the settings' output mode, the run's clock and the real channel.
FsIo FsIoOf(cli::Command& cmd, const cli::RunContext& run);

/// The instance a subcommand works on and the paths after it.
struct FsTarget {
  std::string instance;
  std::vector<std::string> paths;
};

/// With one argument more than `path_count`, the first one is the instance, taken as typed and
/// neither checked nor resumed; otherwise the running (or resumed) instance, and every argument is
/// a path. A failure to find the instance comes back unchanged.
util::Result<FsTarget> ResolveFsTarget(const util::Context& ctx, const FsIo& io,
                                       const std::vector<std::string>& args, size_t path_count);

/// Runs `work` on an opened channel and closes the channel on every path.
util::Status RunOnFsChannel(FsChannel& channel,
                            const std::function<util::Status(RPCCaller&)>& work);

/// Opens the channel of the target's instance, runs `work` on it and closes it on every path. A
/// failed connection is explained by the instance's state and put behind "connect to <what>".
util::Status WithFsChannel(const util::Context& ctx, const FsIo& io, const std::string& instance,
                           std::string_view what,
                           const std::function<util::Status(RPCCaller&)>& work);

/// One call whose failure is put behind `what`; the result as a generic value, null when it is
/// absent or not JSON.
util::Result<nlohmann::json> FsCall(RPCCaller& caller, std::string_view what,
                                    const std::string& method,
                                    const nlohmann::ordered_json& params);

/// The whole frame of a one-call subcommand: resolve, connect, call, print the result.
util::Status RunFsCall(const util::Context& ctx, const FsIo& io, const std::string& instance,
                       std::string_view what, const std::string& method,
                       const nlohmann::ordered_json& params);

}  // namespace veldrin::remote
