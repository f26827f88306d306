#include "signin/site.h"

#include <fmt/format.h>

#include <iostream>

#include "client/api_call.h"
#include "client/credentials.h"
#include "client/resolve.h"
#include "client/site_selection.h"
#include "client/sites.h"
#include "platform/terminal.h"
#include "settings/settings.h"
#include "util/strings.h"
#include "util/tab_writer.h"

namespace veldrin::signin {
namespace {

constexpr size_t kMaxAnswerBytes = size_t{64} * 1024;

util::Status Flushed(util::TabWriter& tw, std::ostream& out) {
  tw.Flush();
  out.flush();
  if (!out) return util::Failf("write the site table: output stream failed");
  return {};
}

std::string ModelList(const client::SiteDefinition& site) {
  std::vector<std::string> names;
  for (const client::SiteModel& model : site.Models) {
    if (model.Default) {
      names.push_back(model.ID + " (default)");
    } else if (model.Small) {
      names.push_back(model.ID + " (small)");
    } else {
      names.push_back(model.ID);
    }
  }
  return util::Join(names, ", ");
}

const client::SiteDefinition* FindSite(const std::string& id) {
  const auto& table = client::SiteTable();
  auto it = table.find(id);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace


util::Status runSiteShow(std::ostream& out) {
  const client::SiteDefinition& site = client::CurrentSite();
  util::TabWriter tw(out, 0, 2, ' ');
  tw.Write(fmt::format("Site:\t{}\n", site.ID));
  tw.Write(fmt::format("Name:\t{}\n", site.Name));
  tw.Write(fmt::format("Chosen by:\t{}\n", client::SiteSource()));
  tw.Write(fmt::format("API base URL:\t{}\n", settings::Settings().BaseURL));
  tw.Write(fmt::format("Web base URL:\t{}\n", client::WebURL()));
  if (!site.UnavailableCommands.empty()) {
    tw.Write(
        fmt::format("Unavailable commands:\t{}\n", util::Join(site.UnavailableCommands, ", ")));
  }
  if (!site.Models.empty()) tw.Write(fmt::format("Models:\t{}\n", ModelList(site)));
  auto saved = client::LoadSiteSelection();
  if (saved && *saved) {
    tw.Write(
        fmt::format("Saved selection:\t{} ({})\n", (*saved)->selected_at, (*saved)->selected_by));
  } else {
    tw.Write(fmt::format("Saved selection:\tnone; `veldrin site set {}` saves the active site\n",
                         site.ID));
  }
  return Flushed(tw, out);
}

util::Status runSiteList(std::ostream& out) {
  const std::string& active = client::CurrentSite().ID;
  util::TabWriter tw(out, 0, 2, ' ');
  tw.Write("SITE\tNAME\tAPI BASE URL\tWEB BASE URL\tACTIVE\n");
  for (const std::string& id : client::SiteIDs()) {
    const client::SiteDefinition& site = client::SiteTable().at(id);
    tw.Write(fmt::format("{}\t{}\t{}\t{}\t{}\n", site.ID, site.Name, site.APIBaseURL,
                         site.WebBaseURL, site.ID == active ? "*" : ""));
  }
  return Flushed(tw, out);
}

bool confirmYes(std::istream& in) {
  std::string line;
  char c;
  bool ended_line = false;
  while (in.get(c)) {
    if (c == '\n') {
      ended_line = true;
      break;
    }
    // A line beyond the scanner's limit is an unreadable answer, which counts as no.
    if (line.size() >= kMaxAnswerBytes) return false;
    line.push_back(c);
  }
  if (!ended_line && line.empty()) return false;
  const std::string answer = util::ToLower(util::TrimSpace(line));
  return answer == "y" || answer == "yes";
}

util::Status runSiteSet(const std::string& arg, const SiteSetOptions& options, std::istream& in,
                        bool in_is_terminal, std::ostream& err) {
  const std::string id(util::TrimSpace(arg));
  const client::SiteDefinition* site = FindSite(id);
  if (site == nullptr) {
    return util::FailKind(util::ErrorKind::kInvalidArgument,
                          "unknown site \"{}\": valid sites are {}", id, client::SiteIDList());
  }
  const client::SiteDefinition& active = client::CurrentSite();
  if (site->ID == active.ID) {
    if (auto st = client::SaveSiteSelection(site->ID, client::kSelectedBySiteSetSame); !st) {
      return util::Wrap(st.error(), "save the site selection");
    }
    err << fmt::format("Site {} ({}) is already active; the choice is saved.\n", site->ID,
                       site->Name);
    return {};
  }

  if (!options.yes && in_is_terminal) {
    err << fmt::format("Switch from site {} ({}) to {} ({})? This removes the stored login. [y/N] ",
                       active.ID, active.Name, site->ID, site->Name);
    err.flush();
    if (!confirmYes(in)) {
      err << "Cancelled; nothing was changed.\n";
      return {};
    }
  }

  if (auto st = client::SaveSiteSelection(site->ID, client::kSelectedBySiteSet); !st) {
    return util::Wrap(st.error(), "save the site selection");
  }
  // A login belongs to the site that issued it.
  util::Status removed = client::DeleteCredentials();
  client::ClearEndpointCache();
  if (!removed && !removed.error().Is(util::ErrorKind::kNotFound)) {
    return util::Wrap(
        removed.error(),
        fmt::format("switched to site {}, but the stored login could not be removed", site->ID));
  }
  err << fmt::format(
      "Switched to site {} ({}): API {}, web {}. Run `veldrin login` to sign in there.\n", site->ID,
      site->Name, site->APIBaseURL, site->WebBaseURL);
  return {};
}

std::unique_ptr<cli::Command> NewSiteCommand() {
  auto show = [](cli::Command& cmd, const cli::Args&, const cli::RunContext&) -> util::Status {
    return runSiteShow(cmd.OutOrStdout());
  };

  auto site = std::make_unique<cli::Command>(
      "site", "Show or switch the regional site",
      "Shows the regional site the client works against, lists the sites, and switches the saved\n"
      "choice. Switching sites removes the stored login, because a login belongs to one site.");
  site->annotations["offline"] = "true";
  site->args = cli::ArbitraryArgs();
  site->run = show;

  auto show_cmd = std::make_unique<cli::Command>("show", "Show the active site");
  show_cmd->args = cli::ArbitraryArgs();
  show_cmd->run = show;
  site->AddCommand(std::move(show_cmd));

  auto list = std::make_unique<cli::Command>("list", "List the regional sites");
  list->args = cli::ArbitraryArgs();
  list->run = [](cli::Command& cmd, const cli::Args&, const cli::RunContext&) -> util::Status {
    return runSiteList(cmd.OutOrStdout());
  };
  site->AddCommand(std::move(list));

  auto set = std::make_unique<cli::Command>("set <site>", "Switch the saved site (sg or cn)");
  set->Flags().Bool("yes", "y", false, "switch without asking for confirmation");
  set->args = cli::ExactArgs(1);
  set->run = [](cli::Command& cmd, const cli::Args& args, const cli::RunContext&) -> util::Status {
    SiteSetOptions options;
    if (auto yes = cmd.Flags().GetBool("yes")) options.yes = *yes;
    return runSiteSet(args.front(), options, std::cin, platform::StdinIsTerminal(),
                      cmd.ErrOrStderr());
  };
  site->AddCommand(std::move(set));
  return site;
}

}  // namespace veldrin::signin
