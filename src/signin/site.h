#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>

#include "cli/command.h"
#include "util/error.h"

namespace veldrin::signin {

/// `site` and `site show`: the active site, how it was chosen, the URLs in effect and the saved
/// selection, as aligned rows.
util::Status RunSiteShow(std::ostream& out);
/// `site list`: every site, the active one marked "*".
util::Status RunSiteList(std::ostream& out);

struct SiteSetOptions {
  bool yes = false;  // switch without asking
};

/// `site set <id>`: saves the choice. Switching to another site asks first (on a terminal, unless
/// `yes`), then removes the stored login and the endpoint cache. The question and the outcome go
/// to `err`; the answer is read from `in`.
util::Status RunSiteSet(const std::string& arg, const SiteSetOptions& options, std::istream& in,
                        bool in_is_terminal, std::ostream& err);

/// Reads one answer line (at most 64 KiB): yes only for "y" or "yes", in any letter case and with
/// blanks around it; end of input or a read failure is no.
bool ConfirmYes(std::istream& in);

/// The `site` command group.
std::unique_ptr<cli::Command> NewSiteCommand();

}  // namespace veldrin::signin
