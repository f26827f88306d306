/*
 * Decides which site the process talks to and remembers the choice in a small JSON file.
 * ApplySiteChoice runs first and records both the site and where it came from; ResolveSite then
 * acts only if that source is still "default", so the order of the two calls matters. ResolveSite
 * either asks on the terminal or settles for "sg", and saves the result, which a later start finds
 * as its "file" source. The active site and its source are process-wide state held behind
 * CurrentSite and SiteSource, both written here through Activate.
 */
#include "client/site_selection.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>

#include "client/credentials.h"
#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "settings/config_dir.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "shell/build_info.h"
#include "util/json_fields.h"
#include "util/json_record.h"
#include "util/strings.h"
#include "util/time_text.h"

namespace veldrin::client {
namespace {

// A longer answer line is handled like end of input and selects "sg" rather than being matched.
constexpr size_t kMaxAnswerBytes = size_t{64} * 1024;

// The match is exact, so "SG" finds nothing; callers that want to be lenient must lower the case
// first. The pointer refers into the static table and stays valid for the rest of the process.
const SiteDefinition* FindSite(const std::string& id) {
  const auto& table = SiteTable();
  const auto it = table.find(id);
  return it == table.end() ? nullptr : &it->second;
}

// Site and source are set together so that they cannot disagree. The settings' base URL and tokens
// are not touched, which is why ResolveSite updates those itself when it switches sites late.
AppliedSite Activate(const SiteDefinition& site, const std::string& source) {
  CurrentSite() = site;
  SiteSource() = source;
  return {site, source};
}

// One table drives both reading and writing, so a field added here takes part in both. An empty
// cli_version is left out of the file.
constexpr util::JSONField<SiteSelection> kSiteSelectionFields[] = {
    {"site", &SiteSelection::site},
    {"selected_at", &SiteSelection::selected_at},
    {"selected_by", &SiteSelection::selected_by},
    {"cli_version", &SiteSelection::cli_version, util::WhenEmpty::kOmit},
};

// A member of another type is passed over, so one odd field does not cost the saved site.
util::Result<SiteSelection> DecodeSiteSelection(const std::string& text) {
  auto doc = util::ParseJSON(text);
  if (!doc || !doc->is_object()) {
    return util::FailKind(util::ErrorKind::kParse, "decode site selection: not a JSON object");
  }
  SiteSelection selection;
  VELDRIN_TRY(util::DecodeRecord(*doc, kSiteSelectionFields, selection, util::WrongType::kSkip));
  return selection;
}

}  // namespace

std::string SiteSelectionPath() { return settings::ConfigDir() + "/site.json"; }

util::Result<AppliedSite> ApplySiteChoice(const std::string& flag_value) {
  // A value of blanks only counts as not given, so --site " " falls through to the variable
  // instead of failing as an unknown site.
  const std::string flag(util::TrimSpace(flag_value));
  if (!flag.empty()) {
    const SiteDefinition* site = FindSite(flag);
    if (site == nullptr) {
      return util::FailKind(util::ErrorKind::kInvalidArgument,
                            "unknown site \"{}\" given with --site (valid: {})", flag,
                            SiteIDList());
    }
    return Activate(*site, "flag");
  }
  const std::string env(util::TrimSpace(platform::GetEnv("VELDRIN_SITE")));
  if (!env.empty()) {
    const SiteDefinition* site = FindSite(env);
    if (site == nullptr) {
      return util::FailKind(util::ErrorKind::kInvalidArgument,
                            "unknown site \"{}\" in VELDRIN_SITE (valid: {})", env, SiteIDList());
    }
    return Activate(*site, "env");
  }
  // From here on nothing is fatal: an unreadable file or an id that is no longer known gives a
  // debug line, and start-up goes on with "sg". The source is then "default", so ResolveSite will
  // later write a new selection.
  auto saved = LoadSiteSelection();
  if (!saved) {
    settings::Debugf("site selection not used: {}", saved.error().Text());
  } else if (saved->has_value()) {
    if (const SiteDefinition* site = FindSite((*saved)->site)) return Activate(*site, "file");
    settings::Debugf("site selection names an unknown site \"{}\"", (*saved)->site);
  }
  return Activate(SiteTable().at("sg"), "default");
}

bool IsInteractive(int in_fd, int out_fd) {
  if (platform::GetEnv("VELDRIN_NO_SITE_PROMPT") == "1") return false;
  return platform::IsTerminal(in_fd) && platform::IsTerminal(out_fd);
}

// Accepts the id in any case or its number in the list. With the ids "sg" and "cn", an answer of "
// 2 " is trimmed to "2", equals i + 1 at i = 1 and returns "cn"; "CN" is lowered and gives the
// same. An empty line picks "sg", while another unmatched word is an error, not a second prompt.
util::Result<std::string> ChooseSiteInteractive(std::istream& in, std::ostream& out) {
  const auto& ids = SiteIDs();
  out << "\nChoose the site you work with:\n";
  for (size_t i = 0; i < ids.size(); ++i) {
    const SiteDefinition& site = SiteTable().at(ids[i]);
    out << fmt::format("  {}) {}  {}{}\n", i + 1, site.id, site.name,
                       site.id == "sg" ? "  (default)" : "");
  }
  out << fmt::format("Site [1-{}, {}] (Enter for sg): ", ids.size(), util::Join(ids, "/"));
  // The prompt has no line end, so it is flushed explicitly to be visible before the read blocks.
  out.flush();
  std::string line;
  if (!std::getline(in, line) || line.size() > kMaxAnswerBytes) return std::string("sg");
  const std::string answer = util::ToLower(util::TrimSpace(line));
  if (answer.empty()) return std::string("sg");
  for (size_t i = 0; i < ids.size(); ++i) {
    if (answer == ids[i] || answer == std::to_string(i + 1)) return ids[i];
  }
  return util::FailKind(util::ErrorKind::kInvalidArgument, "unknown site choice \"{}\" (valid: {})",
                        answer, SiteIDList());
}

util::Status ResolveSite(const util::Context& ctx) {
  // A flag, a variable or a usable saved file has already settled the site, so there is nothing to
  // ask or save.
  if (SiteSource() != "default") return {};
  // The dialogue uses standard error, so redirecting standard output neither suppresses the
  // question nor mixes it into the command's output.
  if (!IsInteractive(STDIN_FILENO, STDERR_FILENO)) {
    // Saving is best effort: on failure the command still runs with "sg", and the next start comes
    // through this step again.
    if (auto saved = SaveSiteSelection("sg", kSelectedByDefault); !saved) {
      settings::Debugf("save site selection: {}", saved.error().Text());
    }
    const SiteDefinition& sg = SiteTable().at("sg");
    settings::Noticef("Using site {} ({}). Change it with: veldrin site set <{}>", sg.id, sg.name,
                      util::Join(SiteIDs(), "|"));
    return {};
  }
  // An unknown answer returns here, before the active site, the settings or the file have changed.
  VELDRIN_TRY_ASSIGN(const std::string chosen, ChooseSiteInteractive(std::cin, std::cerr));
  const SiteDefinition* found = FindSite(chosen);
  const SiteDefinition& site = found != nullptr ? *found : SiteTable().at("sg");
  Activate(site, "file");
  // An explicit base URL in the environment outranks the site's own, so the settings keep their
  // address and token in that case.
  if (platform::GetEnv("VELDRIN_BASE_URL").empty()) {
    // The local variable shares its name with the namespace. This compiles because a name before
    // "::" is looked up among namespaces and types only, not variables.
    settings::ClientSettings& settings = settings::Settings();
    settings.base_url = std::string(util::TrimRightChars(site.api_base_url, "/"));
    // The token in the settings was obtained before the switch. It is cleared before asking for
    // one for the new base URL, so a failed request leaves no token rather than the earlier
    // site's.
    settings.access_token.clear();
    settings.refresh_failed = false;
    const FreshToken fresh = EnsureFreshToken(ctx, settings.base_url);
    if (fresh.ok) settings.access_token = fresh.token;
    // Reset once more after the request, so a failure during this switch is not carried into the
    // rest of the command.
    settings.refresh_failed = false;
  }
  if (auto saved = SaveSiteSelection(site.id, kSelectedByChooser); !saved) {
    settings::Debugf("save site selection: {}", saved.error().Text());
  }
  std::cerr << fmt::format("Site set to {} ({}).\n", site.id, site.name);
  return {};
}

// A missing file is a normal first run and yields success with an empty optional; other failures
// to stat, read or decode are errors, which lets the caller log them apart.
util::Result<std::optional<SiteSelection>> LoadSiteSelection() {
  const std::string path = SiteSelectionPath();
  auto info = platform::StatPath(path);
  if (!info) {
    if (info.error().Is(util::ErrorKind::kNotFound)) return std::optional<SiteSelection>();
    return util::Fail(info.error());
  }
  if (info->is_symlink) {
    return util::Failf("site selection {} is a symbolic link; it is not read", path);
  }
  auto text = platform::ReadWholeFile(path);
  if (!text) return util::Fail(text.error());
  auto decoded = DecodeSiteSelection(*text);
  if (!decoded) return util::Wrap(decoded.error(), "read site selection " + path);
  return std::optional<SiteSelection>(*decoded);
}

std::string EncodeSiteSelection(const SiteSelection& selection) {
  return util::EncodeRecord(selection, kSiteSelectionFields).dump(2);
}

util::Status SaveSiteSelection(const std::string& site, const std::string& selected_by) {
  // Checked before writing, so the file does not receive an id that ApplySiteChoice would then
  // reject at the next start.
  if (FindSite(site) == nullptr) {
    return util::FailKind(util::ErrorKind::kInvalidArgument, "unknown site \"{}\" (valid: {})",
                          site, SiteIDList());
  }
  SiteSelection selection{site, util::FormatRFC3339(std::chrono::system_clock::now()), selected_by,
                          shell::CurrentVersionString()};
  const std::string path = SiteSelectionPath();
  // The replacement is atomic, so a reader sees the old text or the new one, not a half-written
  // file. Modes 0600 and 0700 limit the file and its folder to the owner.
  auto written = platform::WriteFileAtomic(path, EncodeSiteSelection(selection),
                                           {.file_mode = 0600, .dir_mode = 0700});
  if (!written) return util::Wrap(written.error(), "save site selection");
  return {};
}

}  // namespace veldrin::client
