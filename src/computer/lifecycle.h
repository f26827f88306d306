#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "computer/io.h"
#include "instances/records.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::computer {

/// The reply data of create, of the confirmed operation and of resume.
struct OperationRef {
  std::string operation_id;
  std::string status;
};
util::Status Decode(const instances::Json& value, OperationRef& out);
instances::Json Encode(const OperationRef& in);

/// The reply data of the operation command.
struct InstanceOperation {
  std::string operation_id;
  std::string status;
  std::string target_type;
};
util::Status Decode(const instances::Json& value, InstanceOperation& out);
instances::Json Encode(const InstanceOperation& in);

/// The reply data of release.
struct InstanceStatusReply {
  std::string instance_id;
  std::string status;
};
util::Status Decode(const instances::Json& value, InstanceStatusReply& out);
instances::Json Encode(const InstanceStatusReply& in);

struct CreateOptions {
  std::string instance_type;
  std::string timezone;
  /// Set only when --vm-type was on the command line.
  std::optional<std::string> vm_type;
  bool wait = false;
  util::Duration timeout{0};
};

/// The suspend and upgrade commands: the instance, or none to choose one.
struct OperationOptions {
  std::optional<std::string> id;
  bool yes = false;
  bool wait = false;
  util::Duration timeout{0};
};

/// `computer use ID`: makes the instance the default.
util::Status RunComputerUse(const util::Context& ctx, const CommandIo& io, const std::string& id);
/// `computer create`: a new instance; with --wait, its creation is waited for.
util::Status RunComputerCreate(const util::Context& ctx, const CommandIo& io,
                               const CreateOptions& options);
/// `computer suspend [ID]`.
util::Status RunComputerSuspend(const util::Context& ctx, const CommandIo& io,
                                const OperationOptions& options);
/// `computer upgrade [ID]`, confirmed unless --yes.
util::Status RunComputerUpgrade(const util::Context& ctx, const CommandIo& io,
                                const OperationOptions& options);

std::unique_ptr<cli::Command> NewInstanceUseCommand();
std::unique_ptr<cli::Command> NewInstanceCreateCommand();
std::unique_ptr<cli::Command> NewInstanceOperationCommand();
std::unique_ptr<cli::Command> NewInstanceDestructiveCommand();

}  // namespace veldrin::computer
