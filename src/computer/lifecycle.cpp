#include "computer/lifecycle.h"

#include <fmt/format.h>

#include "instances/calls.h"
#include "instances/names.h"

namespace veldrin::computer {
namespace {

using instances::Json;

void PutText(Json& out, const char* key, const std::string& value) {
  if (!value.empty()) out[key] = value;
}

constexpr instances::TextField<OperationRef> kOperationRefFields[] = {
    {"operationId", &OperationRef::operation_id},
    {"status", &OperationRef::status},
};
constexpr instances::TextField<InstanceOperation> kInstanceOperationFields[] = {
    {"operationId", &InstanceOperation::operation_id},
    {"status", &InstanceOperation::status},
    {"target_type", &InstanceOperation::target_type},
};
constexpr instances::TextField<InstanceStatusReply> kInstanceStatusFields[] = {
    {"instanceId", &InstanceStatusReply::instance_id},
    {"status", &InstanceStatusReply::status},
};

// After an operation was started: the envelope, or with --wait and an operation id the finished
// operation.
template <typename T>
util::Status WaitStep(const util::Context& ctx, const CommandIo& io, bool wait,
                      util::Duration timeout, const instances::Envelope<T>& reply,
                      const std::string& notice) {
  const std::string& operation_id = reply.data.operation_id;
  if (!wait || operation_id.empty()) {
    io.Print(instances::EncodeEnvelope(reply));
    return {};
  }
  *io.err << fmt::format(fmt::runtime(notice), operation_id) << "\n";
  VELDRIN_TRY_ASSIGN(const instances::Operation op,
                     instances::WaitOperation(ctx, io.Wait(), operation_id, timeout));
  io.Print(instances::Encode(op));
  return {};
}

util::Result<std::string> Target(const util::Context& ctx, const CommandIo& io,
                                 const std::optional<std::string>& id) {
  if (id) return *id;
  return instances::EnsureInstanceRunning(ctx, io.Wait());
}

std::optional<std::string> FirstArg(const cli::Args& args) {
  if (args.empty()) return std::nullopt;
  return args.front();
}

void WaitFlags(cli::Command& cmd, const char* what) {
  cmd.Flags().Bool("wait", "", false, fmt::format("wait until the {} has finished", what));
  cmd.Flags().DurationFlag("timeout", "", util::Duration(0),
                           "longest wait, such as 90s or 10m (0: 10 minutes)");
}

OperationOptions ReadOperationOptions(cli::Command& cmd, const cli::Args& args) {
  OperationOptions options;
  options.id = FirstArg(args);
  options.yes = cmd.Flags().BoolValue("yes");
  options.wait = cmd.Flags().BoolValue("wait");
  options.timeout = cmd.Flags().DurationValue("timeout");
  return options;
}

}  // namespace

util::Status Decode(const Json& value, OperationRef& out) {
  return instances::DecodeTexts(value, kOperationRefFields, out, "reply data");
}

Json Encode(const OperationRef& in) { return instances::EncodeTexts(in, kOperationRefFields); }

util::Status Decode(const Json& value, InstanceOperation& out) {
  return instances::DecodeTexts(value, kInstanceOperationFields, out, "reply data");
}

Json Encode(const InstanceOperation& in) {
  return instances::EncodeTexts(in, kInstanceOperationFields);
}

util::Status Decode(const Json& value, InstanceStatusReply& out) {
  return instances::DecodeTexts(value, kInstanceStatusFields, out, "reply data");
}

Json Encode(const InstanceStatusReply& in) {
  return instances::EncodeTexts(in, kInstanceStatusFields);
}

util::Status RunComputerUse(const util::Context& ctx, const CommandIo& io, const std::string& id) {
  Json body = Json::object();
  body["instanceId"] = id;
  instances::Envelope<Json> reply;
  if (auto st = instances::CallEnvelope(ctx, "PUT", instances::kDefaultInstancePath, body, reply);
      !st) {
    return util::Wrap(st.error(), "set the default instance");
  }
  *io.err << fmt::format("Default instance set to {}.\n", id);
  io.Print(instances::EncodeEnvelope(reply));
  return {};
}

util::Status RunComputerCreate(const util::Context& ctx, const CommandIo& io,
                               const CreateOptions& options) {
  Json body = Json::object();
  PutText(body, "instance_type", options.instance_type);
  PutText(body, "timezone", options.timezone);
  if (options.vm_type) body["vm_type"] = *options.vm_type;
  *io.err << "Creating a cloud computer...\n";
  instances::Envelope<OperationRef> reply;
  if (auto st = instances::CallEnvelope(ctx, "POST", instances::kInstancesPath, body, reply); !st) {
    return util::Wrap(st.error(), "create instance");
  }
  return WaitStep(ctx, io, options.wait, options.timeout, reply,
                  "Waiting for the creation (operation {})...");
}

util::Status RunComputerSuspend(const util::Context& ctx, const CommandIo& io,
                                const OperationOptions& options) {
  VELDRIN_TRY_ASSIGN(const std::string id, Target(ctx, io, options.id));
  *io.err << fmt::format("Suspending instance {}...\n", id);
  instances::Envelope<InstanceOperation> reply;
  VELDRIN_TRY(PostInstanceAction(ctx, id, instances::kSuspendSuffix,
                                 fmt::format("suspend instance {}", id), reply));
  return WaitStep(ctx, io, options.wait, options.timeout, reply,
                  "Waiting for the suspension (operation {})...");
}

util::Status RunComputerUpgrade(const util::Context& ctx, const CommandIo& io,
                                const OperationOptions& options) {
  VELDRIN_TRY_ASSIGN(const std::string id, Target(ctx, io, options.id));
  if (!options.yes) {
    VELDRIN_TRY(
        Confirm(*io.console, *io.err,
                fmt::format("Upgrade instance {}? It restarts and its running work stops.", id)));
  }
  *io.err << fmt::format("Upgrading instance {}...\n", id);
  instances::Envelope<OperationRef> reply;
  VELDRIN_TRY(PostInstanceAction(ctx, id, instances::kUpgradeSuffix,
                                 fmt::format("upgrade instance {}", id), reply));
  return WaitStep(ctx, io, options.wait, options.timeout, reply,
                  "Waiting for the upgrade (operation {})...");
}

std::unique_ptr<cli::Command> NewInstanceUseCommand() {
  auto cmd = std::make_unique<cli::Command>("use <instance-id>", "Make an instance the default");
  cmd->args = cli::ExactArgs(1);
  cmd->run = [](cli::Command& c, const cli::Args& args, const cli::RunContext& run) {
    return RunComputerUse(run.ctx, IoOf(c, run), args.front());
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewInstanceCreateCommand() {
  auto cmd = std::make_unique<cli::Command>("create", "Create a cloud computer");
  cmd->Flags().String("instance-type", "", "", "instance type");
  cmd->Flags().String("vm-type", "", "b", "virtual machine type");
  cmd->Flags().String("timezone", "", "", "time zone of the instance, such as Asia/Singapore");
  WaitFlags(*cmd, "creation");
  cmd->run = [](cli::Command& c, const cli::Args&, const cli::RunContext& run) {
    CreateOptions options;
    options.instance_type = c.Flags().StringValue("instance-type");
    options.timezone = c.Flags().StringValue("timezone");
    if (const cli::Flag* vm = c.Flags().Lookup("vm-type"); vm != nullptr && vm->Changed()) {
      options.vm_type = vm->StringValue();
    }
    options.wait = c.Flags().BoolValue("wait");
    options.timeout = c.Flags().DurationValue("timeout");
    return RunComputerCreate(run.ctx, IoOf(c, run), options);
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewInstanceOperationCommand() {
  auto cmd = std::make_unique<cli::Command>("suspend [instance-id]", "Suspend an instance");
  cmd->args = cli::MaximumArgs(1);
  WaitFlags(*cmd, "suspension");
  cmd->run = [](cli::Command& c, const cli::Args& args, const cli::RunContext& run) {
    return RunComputerSuspend(run.ctx, IoOf(c, run), ReadOperationOptions(c, args));
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewInstanceDestructiveCommand() {
  auto cmd = std::make_unique<cli::Command>("upgrade [instance-id]",
                                            "Upgrade an instance to the latest image");
  cmd->args = cli::MaximumArgs(1);
  cmd->Flags().Bool("yes", "", false, "upgrade without asking");
  WaitFlags(*cmd, "upgrade");
  cmd->run = [](cli::Command& c, const cli::Args& args, const cli::RunContext& run) {
    return RunComputerUpgrade(run.ctx, IoOf(c, run), ReadOperationOptions(c, args));
  };
  return cmd;
}

}  // namespace veldrin::computer
