#pragma once

#include <string>

#include "computer/io.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::computer {

inline constexpr util::Duration kResumePollInterval = std::chrono::seconds(3);
inline constexpr util::Duration kResumeWaitLimit = std::chrono::seconds(300);

/// `computer list`: the instance-list envelope.
util::Status RunComputerList(const util::Context& ctx, const CommandIo& io);
/// `computer get ID`: the instance envelope.
util::Status RunComputerGet(const util::Context& ctx, const CommandIo& io, const std::string& id);

struct ResumeOptions {
  std::string id;
  bool wait = false;
};
/// `computer resume ID`: checks the list first, then resumes; with --wait, waits until it runs.
util::Status RunComputerResume(const util::Context& ctx, const CommandIo& io,
                               const ResumeOptions& options);

struct RebootOptions {
  std::string id;
  bool wait = false;
};
util::Status RunComputerReboot(const util::Context& ctx, const CommandIo& io,
                               const RebootOptions& options);

struct ReleaseOptions {
  std::string id;
  bool yes = false;
};
/// `computer release ID`, confirmed unless --yes.
util::Status RunComputerRelease(const util::Context& ctx, const CommandIo& io,
                                const ReleaseOptions& options);
/// `computer wakeup ID`.
util::Status RunComputerWakeup(const util::Context& ctx, const CommandIo& io,
                               const std::string& id);

}  // namespace veldrin::computer
