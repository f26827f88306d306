/*
 * Runs a program with a single argument and returns what it prints on standard output, bounded in
 * both time and size.
 */
#include "installers/version_probe.h"

#include <chrono>

#include "platform/process.h"
#include "util/context.h"

namespace veldrin::installers {

util::Result<std::string> ProbeVersionOutput(const std::string& path, const std::string& argument,
                                             util::Duration limit) {
  platform::SpawnOptions options;
  options.program = path;
  options.args = {argument};
  // A group of its own lets the kill at the limit reach the child's descendants without touching
  // the caller's group.
  options.new_process_group = true;
  options.stdin_mode = platform::Stdio::kNull;
  options.stdout_mode = platform::Stdio::kPipe;
  options.stderr_mode = platform::Stdio::kNull;
  const util::Context ctx = util::Context().WithDeadline(
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit));
  VELDRIN_TRY_ASSIGN(platform::ChildProcess child, platform::ChildProcess::Spawn(options));
  std::string out;
  VELDRIN_TRY_ASSIGN(const platform::ExitStatus status,
                     child.WaitCopying(
                         ctx,
                         [&out](std::string_view bytes) {
                           // What comes past the bound is read and dropped, so a chatty
                           // program cannot fill memory or block on a full pipe.
                           const size_t room = kMaxProbeOutputBytes - out.size();
                           // No more than the room left is appended, so out never passes the bound
                           // and the subtraction above cannot wrap. With 65000 bytes held, 536 of
                           // a 4096-byte chunk are kept.
                           out.append(bytes.substr(0, std::min(room, bytes.size())));
                         },
                         nullptr));
  // Output printed before a failing exit is discarded.
  if (!status.Success()) return util::Failf("{}", status.Text());
  return out;
}

}  // namespace veldrin::installers
