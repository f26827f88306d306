#pragma once

#include <functional>
#include <stop_token>

#include "util/context.h"

namespace veldrin::util {

/// A cancellation of its own below a parent context: it ends when the parent's does, when Cancel
/// is called (an interrupt, a task that saw the end), or when it is destroyed, with the parent's
/// deadline kept.
class DerivedContext {
 public:
  explicit DerivedContext(const Context& parent)
      : link_(parent.Token(), [this] { source_.request_stop(); }),
        ctx_(parent.Deadline() ? Context(source_.get_token()).WithDeadline(*parent.Deadline())
                               : Context(source_.get_token())) {}
  ~DerivedContext() { source_.request_stop(); }
  DerivedContext(const DerivedContext&) = delete;
  DerivedContext& operator=(const DerivedContext&) = delete;

  /// Safe from any thread, and more than once.
  void Cancel() { source_.request_stop(); }
  const Context& ctx() const { return ctx_; }

 private:
  std::stop_source source_;
  std::stop_callback<std::function<void()>> link_;
  Context ctx_;
};

}  // namespace veldrin::util
