/*
 * Brings the agent in the vendor cache to the latest published version, or only reports how it
 * stands. EnsureAgentUpdated turns the installed and the latest version into a status word, and
 * that word decides between returning, printing a hint and installing under the lock.
 */
#include "installers/upgrade_worker.h"

#include <fmt/format.h>

#include <chrono>

#include "installers/claude.h"
#include "provision/update_wording.h"
#include "settings/log.h"

namespace veldrin::installers {
namespace {

using namespace std::chrono_literals;

constexpr auto kLookupDeadline = 10s;

}  // namespace

util::Status EnsureAgentUpdated(const util::Context& ctx, bool check, std::ostream& out,
                                const LatestLookup& lookup) {
  const std::string installed = ClaudeInstalledVersion();
  settings::Debugf("agent update: installed \"{}\", check only {}", installed, check);
  // Only the lookup uses this context; an install may take longer than 10 seconds.
  const util::Context bounded =
      ctx.WithDeadline(std::chrono::steady_clock::now() + kLookupDeadline);
  auto latest = lookup ? lookup(bounded) : FetchLatestClaudeVersion(bounded);
  if (!latest) {
    return util::Wrap(latest.error(),
                      fmt::format("look up the latest version of {}", kClaudeDisplayName));
  }
  const std::string status = provision::UpdateStatusWord(installed, *latest);
  settings::Debugf("agent update: latest \"{}\", status {}", *latest, status);
  provision::FormatUpdateNotice(out, kClaudeDisplayName, installed, *latest, status);
  if (status == "downgrade" || status == "up-to-date") return {};
  if (check) {
    // The status word doubles as the verb, as in "to upgrade it", so a word that passes the test
    // above must read as one.
    out << fmt::format("Run `veldrin code upgrade` to {} it.\n", status);
    out.flush();
    return {};
  }
  const char* action = status == "upgrade" ? "Upgrading" : "Installing";
  out << fmt::format("{} {} to {}...\n", action, kClaudeDisplayName,
                     latest->empty() ? std::string("the published version") : *latest);
  out.flush();
  const std::string version = *latest;
  if (auto installed_now = RunClaudeStepLocked(
          ctx, "upgrade", [&] { return ClaudeInstallToVendorCache(ctx, version); });
      !installed_now) {
    return util::Wrap(installed_now.error(), fmt::format("update {}", kClaudeDisplayName));
  }
  // Read again after the install, so the line reports what is now found and not what was asked
  // for.
  out << fmt::format("{} is now at version {}.\n", kClaudeDisplayName, ClaudeInstalledVersion());
  out.flush();
  return {};
}

}  // namespace veldrin::installers
