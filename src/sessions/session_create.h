#pragma once

#include <cstdint>
#include <string>

#include "sessions/io.h"
#include "sessions/records.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::sessions {

inline constexpr util::Duration kReadyPollInterval = std::chrono::seconds(2);
inline constexpr int kReadyPolls = 90;

/// The flags of `session create`.
struct CreateOptions {
  std::string name;
  std::string agent;
  int64_t ttl = 3600;
  std::string prompt;
  std::string environment;
  bool auto_publish = false;
  std::string mode;
  bool wait = false;
};

/// The trimmed flag when not blank, else the trimmed mode variable (possibly empty).
std::string ResolveSessionMode(const std::string& flag);

/// The create body: `ttl` always, the texts only when not empty; keys in ascending order.
Json BuildCreateBody(const CreateOptions& options);

/// Polls the session every 2 seconds, at most 90 times, until its status is ready or ended. All
/// polls decode into `record`, which holds the last poll also when an error comes back.
util::Status WaitForSessionReady(const util::Context& ctx, const SessionIo& io,
                                 const std::string& id, SessionRecord& record);

/// Creates the session, waits when asked and prints the record.
util::Status RunSessionCreate(const util::Context& ctx, const SessionIo& io,
                              const CreateOptions& options);

}  // namespace veldrin::sessions
