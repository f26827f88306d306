#include "computer/instance_cmds.h"

#include <fmt/format.h>

#include "computer/lifecycle.h"
#include "instances/calls.h"
#include "instances/names.h"
#include "util/duration.h"

namespace veldrin::computer {
namespace {

using instances::Json;

// Polls the instance's state on the interval until it runs; every other state (empty when the
// lookup failed) is one progress line.
util::Status WaitUntilRunning(const util::Context& ctx, const CommandIo& io, const std::string& id,
                              util::Duration interval, util::Duration limit) {
  const instances::Poll poll = [&]() -> util::Result<bool> {
    const std::string state = instances::GetInstanceState(ctx, id);
    if (instances::IsRunningState(state)) {
      *io.err << fmt::format("Instance {} is running.\n", id);
      return true;
    }
    *io.err << fmt::format("  state: {}\n", state);
    return false;
  };
  return instances::PollEvery(ctx, *io.clock, interval, limit, poll, [&] {
    return util::Error(
        fmt::format("instance {} did not start running within {}", id, util::FormatDuration(limit)),
        util::ErrorKind::kTimeout);
  });
}

// The pre-checks of resume; a list that cannot be read is a warning, and the request goes out.
util::Status CheckResumable(const util::Context& ctx, const CommandIo& io, const std::string& id) {
  auto listed = instances::ListInstanceSummaries(ctx);
  if (!listed) {
    *io.err << fmt::format("Warning: could not check the instance list: {}\n",
                           listed.error().Text());
    return {};
  }
  const instances::InstanceSummary* target = nullptr;
  std::string running;
  for (const instances::InstanceSummary& entry : *listed) {
    if (entry.id == id && target == nullptr) target = &entry;
    if (instances::IsRunningState(entry.state)) running = entry.id;
  }
  if (target == nullptr) {
    return util::FailKind(util::ErrorKind::kNotFound, "instance {} not found", id);
  }
  if (instances::IsRunningState(target->state)) {
    return util::Failf("instance {} is already running", id);
  }
  if (!instances::InstanceStateMatches(target->state)) {
    return util::Failf("instance {} cannot be resumed from state \"{}\"", id, target->state);
  }
  if (!running.empty()) {
    return util::Failf("cannot resume {}: instance {} is already running", id, running);
  }
  return {};
}

}  // namespace

util::Status RunComputerList(const util::Context& ctx, const CommandIo& io) {
  instances::Envelope<instances::InstanceList> reply;
  if (auto st = instances::CallEnvelope(ctx, "GET", instances::kInstancesPath, std::nullopt, reply);
      !st) {
    return util::Wrap(st.error(), "list instances");
  }
  io.Print(instances::EncodeEnvelope(reply));
  return {};
}

util::Status RunComputerGet(const util::Context& ctx, const CommandIo& io, const std::string& id) {
  instances::Envelope<instances::Instance> reply;
  if (auto st =
          instances::CallEnvelope(ctx, "GET", instances::InstancePath(id), std::nullopt, reply);
      !st) {
    return util::Wrap(st.error(), "get instance");
  }
  io.Print(instances::EncodeEnvelope(reply));
  return {};
}

util::Status RunComputerResume(const util::Context& ctx, const CommandIo& io,
                               const ResumeOptions& options) {
  const std::string& id = options.id;
  VELDRIN_TRY(CheckResumable(ctx, io, id));
  *io.err << fmt::format("Resuming instance {}...\n", id);
  instances::Envelope<OperationRef> reply;
  VELDRIN_TRY(PostInstanceAction(ctx, id, instances::kResumeSuffix, "resume instance", reply));
  if (options.wait) {
    *io.err << fmt::format("Waiting for instance {} to run...\n", id);
    VELDRIN_TRY(WaitUntilRunning(ctx, io, id, kResumePollInterval, kResumeWaitLimit));
  }
  io.Print(instances::EncodeEnvelope(reply));
  return {};
}

util::Status RunComputerReboot(const util::Context& ctx, const CommandIo& io,
                               const RebootOptions& options) {
  const std::string& id = options.id;
  *io.err << fmt::format("Rebooting instance {}...\n", id);
  instances::Envelope<Json> reply;
  VELDRIN_TRY(PostInstanceAction(ctx, id, instances::kRebootSuffix, "reboot instance", reply));
  if (options.wait) {
    *io.err << fmt::format("Waiting for instance {} to run again...\n", id);
    VELDRIN_TRY(WaitUntilRunning(ctx, io, id, instances::kInstancePollInterval,
                                 instances::kInstanceWaitLimit));
  }
  io.Print(instances::EncodeEnvelope(reply));
  return {};
}

util::Status RunComputerRelease(const util::Context& ctx, const CommandIo& io,
                                const ReleaseOptions& options) {
  const std::string& id = options.id;
  if (!options.yes) {
    VELDRIN_TRY(Confirm(*io.console, *io.err,
                        fmt::format("Release instance {}? Its disk and data are deleted.", id)));
  }
  *io.err << fmt::format("Releasing instance {}...\n", id);
  instances::Envelope<InstanceStatusReply> reply;
  VELDRIN_TRY(PostInstanceAction(ctx, id, instances::kReleaseSuffix, "release instance", reply));
  io.Print(instances::EncodeEnvelope(reply));
  return {};
}

util::Status RunComputerWakeup(const util::Context& ctx, const CommandIo& io,
                               const std::string& id) {
  *io.err << fmt::format("Waking up instance {}...\n", id);
  instances::Envelope<Json> reply;
  VELDRIN_TRY(PostInstanceAction(ctx, id, instances::kWakeupSuffix, "wake up instance", reply));
  io.Print(instances::EncodeEnvelope(reply));
  return {};
}

}  // namespace veldrin::computer
