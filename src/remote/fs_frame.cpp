#include "remote/fs_frame.h"

#include <fmt/format.h>

#include <iostream>

#include "platform/terminal.h"
#include "settings/settings.h"
#include "shell/printer.h"
#include "shell/services.h"
#include "util/json_fields.h"

namespace veldrin::remote {

bool FsIo::TextMode() const { return output_mode.empty() || output_mode == "text"; }

void FsIo::Print(const nlohmann::json& value) const {
  shell::PrintResultTo(*out, *err, output_mode, value);
}

FsIo FsIoOf(cli::Command& cmd, const cli::RunContext& run) {
  FsIo io;
  io.out = &cmd.OutOrStdout();
  io.err = &cmd.ErrOrStderr();
  io.output_mode = settings::Settings().output_mode;
  io.wait.err = io.err;
  if (run.services != nullptr) io.wait.clock = shell::ServicesOf(run).clock;
  io.dial = DialFsChannel;
  // A stream the command was given instead (a test's) is never the terminal.
  io.err_is_terminal = io.err == &std::cerr && platform::StderrIsTerminal();
  return io;
}

util::Result<FsTarget> ResolveFsTarget(const util::Context& ctx, const FsIo& io,
                                       const std::vector<std::string>& args, size_t path_count) {
  if (args.size() == path_count + 1) {
    return FsTarget{args.front(), std::vector<std::string>(args.begin() + 1, args.end())};
  }
  VELDRIN_TRY_ASSIGN(std::string instance, instances::EnsureInstanceRunning(ctx, io.wait));
  return FsTarget{std::move(instance), args};
}

util::Status RunOnFsChannel(FsChannel& channel,
                            const std::function<util::Status(RPCCaller&)>& work) {
  struct Closer {
    std::function<void()>& close;
    ~Closer() {
      if (close) close();
    }
  } closer{channel.close};
  return work(*channel.caller);
}

util::Status WithFsChannel(const util::Context& ctx, const FsIo& io, const std::string& instance,
                           std::string_view what,
                           const std::function<util::Status(RPCCaller&)>& work) {
  auto channel = io.dial(ctx, instance);
  if (!channel) {
    return util::Wrap(instances::RequireInstanceRunning(ctx, instance, channel.error()),
                      fmt::format("connect to {}", what));
  }
  return RunOnFsChannel(*channel, work);
}

util::Result<nlohmann::json> FsCall(RPCCaller& caller, std::string_view what,
                                    const std::string& method,
                                    const nlohmann::ordered_json& params) {
  auto raw = caller.Call(method, params);
  if (!raw) return util::Wrap(raw.error(), std::string(what));
  auto value = util::ParseJSON(*raw);
  if (!value) return nlohmann::json();
  return std::move(*value);
}

util::Status RunFsCall(const util::Context& ctx, const FsIo& io, const std::string& instance,
                       std::string_view what, const std::string& method,
                       const nlohmann::ordered_json& params) {
  return WithFsChannel(ctx, io, instance, what, [&](RPCCaller& caller) -> util::Status {
    VELDRIN_TRY_ASSIGN(nlohmann::json value, FsCall(caller, what, method, params));
    io.Print(value);
    return {};
  });
}

}  // namespace veldrin::remote
