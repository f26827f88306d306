#include "remote/ready_check.h"

#include "instances/calls.h"

namespace veldrin::remote {
namespace {

// The check on a state already read; the empty state passes.
util::Status CheckInstanceState(const std::string& id, const std::string& state) {
  if (state.empty()) return {};
  if (instances::InstanceStateMatches(state)) {
    return util::Failf("instance {} is {}: start it with `veldrin computer resume {}` first", id,
                       state, id);
  }
  if (!instances::IsRunningState(state)) {
    return util::Failf("instance {} is not running (state {})", id, state);
  }
  return {};
}

}  // namespace

util::Status CheckInstanceReady(const util::Context& ctx, const std::string& id) {
  return CheckInstanceState(id, instances::GetInstanceState(ctx, id));
}

}  // namespace veldrin::remote
