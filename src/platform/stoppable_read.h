#pragma once

#include <cstddef>
#include <stop_token>

#include "util/error.h"

namespace veldrin::platform {

/// Reads what is there, at most `size` bytes, as ReadSome does (0 at the end of the input), but
/// gives up with a kCancelled error once `stop` is requested, whether before or during the wait;
/// input not yet read stays for the next reader.
util::Result<size_t> ReadSomeUntilStopped(int fd, char* buf, size_t size,
                                          const std::stop_token& stop);

}  // namespace veldrin::platform
