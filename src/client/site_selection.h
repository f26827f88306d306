#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "client/sites.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::client {

/// The saved site choice (site.json in the configuration folder).
struct SiteSelection {
  std::string site;
  std::string selected_at;
  std::string selected_by;
  std::string cli_version;
};

/// The `selected_by` words of the four paths that save a selection.
inline constexpr const char* kSelectedByDefault = "first-use-default";
inline constexpr const char* kSelectedByChooser = "first-use-chooser";
inline constexpr const char* kSelectedBySiteSet = "site-set";
inline constexpr const char* kSelectedBySiteSetSame = "site-set-unchanged";

struct AppliedSite {
  SiteDefinition site;
  std::string source;
};

/// Picks the active site at start-up: the `--site` value, else VELDRIN_SITE, else the saved
/// selection, else "sg". An unknown flag or variable value is an error; a bad file is not.
util::Result<AppliedSite> ApplySiteChoice(const std::string& flag_value);

/// The first-use step: when nothing chose the site, asks on a terminal (or takes "sg") and saves.
util::Status ResolveSite(const util::Context& ctx);

/// The numbered chooser; end of input chooses "sg".
util::Result<std::string> ChooseSiteInteractive(std::istream& in, std::ostream& out);

/// False when VELDRIN_NO_SITE_PROMPT is "1"; else whether both descriptors are terminals.
bool IsInteractive(int in_fd, int out_fd);

std::string SiteSelectionPath();
/// The saved selection, none when there is no file. A symbolic link is refused.
util::Result<std::optional<SiteSelection>> LoadSiteSelection();
/// Saves the site with the word of the path that saved it; the id must be a known site.
util::Status SaveSiteSelection(const std::string& site, const std::string& selected_by);
/// The file's text: two-space indentation, keys in order, no trailing line end.
std::string EncodeSiteSelection(const SiteSelection& selection);

}  // namespace veldrin::client
