#pragma once

#include <string>

#include "platform/clock.h"

namespace veldrin::platform {

/// The time in the machine's local time zone as "2006-01-02 15:04:05 -0700"; the zone is read
/// afresh (TZ) on every call.
std::string FormatLocalTime(SystemTime t);

}  // namespace veldrin::platform
