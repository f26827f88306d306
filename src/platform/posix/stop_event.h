#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stop_token>

#include "platform/files.h"

namespace veldrin::platform {

/// An event descriptor that becomes readable once `stop` is asked to stop, so that a poll waits on
/// it next to the descriptors it serves. When the event cannot be made, `fd()` holds none and
/// errno says why.
class StopEvent {
 public:
  explicit StopEvent(const std::stop_token& stop) : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_) on_stop_.emplace(stop, Wake{fd_.Get()});
  }
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  const UniqueFd& fd() const { return fd_; }

 private:
  struct Wake {
    int fd;
    void operator()() const {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof(one));
    }
  };

  // Declared after the descriptor, so the callback is gone before the descriptor closes.
  UniqueFd fd_;
  std::optional<std::stop_callback<Wake>> on_stop_;
};

}  // namespace veldrin::platform
