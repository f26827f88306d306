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
  for (const client::SiteModel& model : site.models) {
    if (model.is_default) {
      names.push_back(model.id + " (default)");
    } else if (model.small) {
      names.push_back(model.id + " (small)");
    } else {
      names.push_back(model.id);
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

util::Status RunSiteShow(std::ostream& out) {
  const client::SiteDefinition& site = client::CurrentSite();
  util::TabWriter tw(out, 0, 2, ' ');
  tw.Write(fmt::format("Site:\t{}\n", site.id));
  tw.Write(fmt::format("Name:\t{}\n", site.name));
  tw.Write(fmt::format("Chosen by:\t{}\n", client::SiteSource()));
  tw.Write(fmt::format("API base URL:\t{}\n", settings::Settings().base_url));
  tw.Write(fmt::format("Web base URL:\t{}\n", client::WebURL()));
  if (!site.unavailable_commands.empty()) {
    tw.Write(
        fmt::format("Unavailable commands:\t{}\n", util::Join(site.unavailable_commands, ", ")));
  }
  if (!site.models.empty()) tw.Write(fmt::format("Models:\t{}\n", ModelList(site)));
  auto saved = client::LoadSiteSelection();
  if (saved && *saved) {
    tw.Write(
        fmt::format("Saved selection:\t{} ({})\n", (*saved)->selected_at, (*saved)->selected_by));
  } else {
    tw.Write(fmt::format("Saved selection:\tnone; `veldrin site set {}` saves the active site\n",
                         site.id));
  }
  return Flushed(tw, out);
}

util::Status RunSiteList(std::ostream& out) {
  const std::string& active = client::CurrentSite().id;
  util::TabWriter tw(out, 0, 2, ' ');
  tw.Write("SITE\tNAME\tAPI BASE URL\tWEB BASE URL\tACTIVE\n");
  for (const std::string& id : client::SiteIDs()) {
    const client::SiteDefinition& site = client::SiteTable().at(id);
    tw.Write(fmt::format("{}\t{}\t{}\t{}\t{}\n", site.id, site.name, site.api_base_url,
                         site.web_base_url, site.id == active ? "*" : ""));
  }
  return Flushed(tw, out);
}

bool ConfirmYes(std::istream& in) {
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

util::Status RunSiteSet(const std::string& arg, const SiteSetOptions& options, std::istream& in,
                        bool in_is_terminal, std::ostream& err) {
  const std::string id(util::TrimSpace(arg));
  const client::SiteDefinition* site = FindSite(id);
  if (site == nullptr) {
    return util::FailKind(util::ErrorKind::kInvalidArgument,
                          "unknown site \"{}\": valid sites are {}", id, client::SiteIDList());
  }
  const client::SiteDefinition& active = client::CurrentSite();
  if (site->id == active.id) {
    if (auto st = client::SaveSiteSelection(site->id, client::kSelectedBySiteSetSame); !st) {
      return util::Wrap(st.error(), "save the site selection");
    }
    err << fmt::format("Site {} ({}) is already active; the choice is saved.\n", site->id,
                       site->name);
    return {};
  }

  if (!options.yes && in_is_terminal) {
    err << fmt::format("Switch from site {} ({}) to {} ({})? This removes the stored login. [y/N] ",
                       active.id, active.name, site->id, site->name);
    err.flush();
    if (!ConfirmYes(in)) {
      err << "Cancelled; nothing was changed.\n";
      return {};
    }
  }

  if (auto st = client::SaveSiteSelection(site->id, client::kSelectedBySiteSet); !st) {
    return util::Wrap(st.error(), "save the site selection");
  }
  // A login belongs to the site that issued it. One that cannot be removed is still only ever
  // sent to the base URL it was issued for, never to the new site's: the switch stands.
  (void)client::DeleteCredentials();
  client::ClearEndpointCache();
  err << fmt::format(
      "Switched to site {} ({}): API {}, web {}. Run `veldrin login` to sign in there.\n", site->id,
      site->name, site->api_base_url, site->web_base_url);
  return {};
}

std::unique_ptr<cli::Command> NewSiteCommand() {
  auto show = [](cli::Command& cmd, const cli::Args&, const cli::RunContext&) -> util::Status {
    return RunSiteShow(cmd.OutOrStdout());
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
    return RunSiteList(cmd.OutOrStdout());
  };
  site->AddCommand(std::move(list));

  auto set = std::make_unique<cli::Command>("set <site>", "Switch the saved site (sg or cn)");
  set->Flags().Bool("yes", "y", false, "switch without asking for confirmation");
  set->args = cli::ExactArgs(1);
  set->run = [](cli::Command& cmd, const cli::Args& args, const cli::RunContext&) -> util::Status {
    SiteSetOptions options;
    if (auto yes = cmd.Flags().GetBool("yes")) options.yes = *yes;
    return RunSiteSet(args.front(), options, std::cin, platform::StdinIsTerminal(),
                      cmd.ErrOrStderr());
  };
  site->AddCommand(std::move(set));
  return site;
}

}  // namespace veldrin::signin
