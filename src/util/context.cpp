#include "util/context.h"

namespace veldrin::util {

Context Context::WithDeadline(SteadyTime deadline) const {
  Context copy = *this;
  if (!copy.deadline_ || deadline < *copy.deadline_) copy.deadline_ = deadline;
  return copy;
}

Status Context::Err(SteadyTime now) const {
  if (Cancelled()) return FailKind(ErrorKind::kCancelled, "operation cancelled");
  if (deadline_ && now >= *deadline_) {
    return FailKind(ErrorKind::kTimeout, "deadline exceeded");
  }
  return {};
}

}  // namespace veldrin::util
