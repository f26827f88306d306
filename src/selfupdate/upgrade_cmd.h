#pragma once

#include <memory>
#include <ostream>

#include "cli/command.h"
#include "shell/services.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::selfupdate {

/// The `upgrade` command: reports the latest published version against the running one; with
/// --check it also forgets the last start-up check, so the next start looks again. It never
/// installs anything.
std::unique_ptr<cli::Command> NewUpgradeCommand();

/// The command's work: the report goes to `out`, the update-available notice to `err`.
util::Status RunUpgrade(const util::Context& ctx, const shell::Services& services, bool check,
                        std::ostream& out, std::ostream& err);

}  // namespace veldrin::selfupdate
