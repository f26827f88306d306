/*
 * Waits in poll for input or a stop request, which a StopEvent turns into a second readable
 * descriptor; the stop token is also checked before each wait.
 */
#include "platform/stoppable_read.h"

#include <poll.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/posix/stop_event.h"

namespace veldrin::platform {

util::Result<size_t> ReadSomeUntilStopped(int fd, char* buf, size_t size,
                                          const std::stop_token& stop) {
  const auto stopped = [] {
    return util::Fail(util::Error("read: stopped", util::ErrorKind::kCancelled));
  };
  const StopEvent wake(stop);
  if (!wake.fd()) return util::Fail(util::ErrnoError("create event", errno));
  const int wake_fd = wake.fd().Get();
  while (true) {
    if (stop.stop_requested()) return stopped();
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      // A signal handler may cut the wait short; that is no failure, so the loop starts over.
      if (errno == EINTR) continue;
      return util::Fail(util::ErrnoError("poll", errno));
    }
    // Looked at before the input: when both are ready, the stop wins and the bytes stay unread.
    if (fds[1].revents != 0) return stopped();
    // Readable, at its end, or failed: the read itself tells which.
    if (fds[0].revents != 0) return ReadSome(fd, buf, size);
  }
}

}  // namespace veldrin::platform
