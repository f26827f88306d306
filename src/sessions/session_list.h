#pragma once

#include <cstdint>
#include <string>

#include "sessions/io.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::sessions {

/// The flags of `session list`.
struct ListOptions {
  std::string status;
  std::string agent;
  std::string instance;
  int64_t limit = 20;
  int64_t offset = 0;
};

/// The flags of `session events`.
struct EventsOptions {
  int64_t limit = 100;
  int64_t offset = 0;
  std::string type;
  std::string since;
};

/// The request targets: limit and offset always as given, then the non-empty filters in order.
std::string SessionListPath(const ListOptions& options);
std::string SessionEventsPath(const std::string& id, const EventsOptions& options);

util::Status RunSessionList(const util::Context& ctx, const SessionIo& io,
                            const ListOptions& options);
util::Status RunSessionGet(const util::Context& ctx, const SessionIo& io, const std::string& id);
util::Status RunSessionEvents(const util::Context& ctx, const SessionIo& io, const std::string& id,
                              const EventsOptions& options);

}  // namespace veldrin::sessions
