#include "selfupdate/upgrade_cmd.h"

#include <fmt/format.h>

#include "platform/files.h"
#include "provision/update_wording.h"
#include "selfupdate/registry.h"
#include "selfupdate/update_state.h"
#include "util/strings.h"

namespace veldrin::selfupdate {
namespace {

constexpr const char* kLabel = "veldrin";

}  // namespace

std::unique_ptr<cli::Command> NewUpgradeCommand() {
  auto cmd = std::make_unique<cli::Command>("upgrade", "Check for a newer veldrin");
  cmd->Flags().Bool("check", "", false,
                    "also forget the last start-up check, so the next command looks again");
  cmd->run = [](cli::Command& self, const cli::Args&, const cli::RunContext& run) -> util::Status {
    const cli::Flag* check = self.Flags().Lookup("check");
    return RunUpgrade(run.ctx, shell::ServicesOf(run), check != nullptr && check->BoolValue(),
                      self.OutOrStdout(), self.ErrOrStderr());
  };
  return cmd;
}

util::Status RunUpgrade(const util::Context& ctx, const shell::Services& services, bool check,
                        std::ostream& out, std::ostream& err) {
  if (!SelfUpgradeSupported(services.build)) {
    return util::Failf("the {} edition of veldrin does not look for upgrades",
                       services.build.edition);
  }
  if (auto waited = WaitForUpgradeLock(ctx, services); !waited) return waited;
  // A file that is already gone is what was asked for.
  if (check) {
    [[maybe_unused]] auto removed = platform::RemoveFile(UpdateStatePath(services));
  }

  const util::Context limited =
      ctx.WithDeadline(services.clock->Now() + services.update.lookup_timeout);
  auto latest = FetchLatestWithSpinner(limited, services);
  if (!latest) return util::Wrap(latest.error(), "look up the latest veldrin");

  const std::string current = services.client_version;
  const std::string word = SelfUpdateStatus(current, *latest);
  // The latest version is the registry's text, so it must not drive the terminal.
  provision::FormatUpdateNotice(out, kLabel, current, util::EscapeServerText(*latest), word);
  if (word == "downgrade" || word == "up-to-date") return {};
  if (check) {
    out << fmt::format("An upgrade of {} is available.\n", kLabel);
    return {};
  }
  PrintUpdateAvailable(services.build, current, *latest, err);
  return {};
}

}  // namespace veldrin::selfupdate
