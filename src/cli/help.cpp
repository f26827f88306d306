#include <algorithm>
#include <ostream>

#include "cli/command.h"
#include "cli/detail.h"
#include "util/strings.h"

namespace veldrin::cli {
namespace {

bool ShowsDefault(const std::string& text) {
  return !text.empty() && text != "false" && text != "0" && text != "[]";
}

// One flag per line, the usage texts starting in one column over the whole block.
std::string FlagLines(const std::vector<Flag*>& flags) {
  std::vector<std::pair<std::string, std::string>> rows;
  size_t width = 0;
  for (const Flag* flag : flags) {
    if (flag->hidden) continue;
    std::string left = flag->shorthand.empty() ? "      --" + flag->name
                                               : "  -" + flag->shorthand + ", --" + flag->name;
    if (flag->type != FlagType::kBool) left += " " + flag->TypeWord();
    std::string usage = flag->usage;
    const std::string def = flag->DefaultText();
    if (ShowsDefault(def)) {
      usage += flag->type == FlagType::kString ? " (default " + detail::Quote(def) + ")"
                                               : " (default " + def + ")";
    }
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(usage));
  }
  std::string out;
  for (const auto& [left, usage] : rows) {
    out.append(left).append(width - left.size() + 3, ' ').append(usage) += '\n';
  }
  return out;
}

bool Listed(const Command* c) { return !c->hidden || c->Name() == "help"; }

std::string CommandLines(const std::vector<Command*>& commands) {
  size_t width = 0;
  for (const Command* c : commands) {
    if (Listed(c)) width = std::max(width, c->Name().size());
  }
  std::string out;
  for (const Command* c : commands) {
    if (!Listed(c)) continue;
    const std::string name = c->Name();
    out += "  " + name + std::string(width - name.size() + 2, ' ') + c->short_desc + "\n";
  }
  return out;
}

}  // namespace

void Command::DefaultHelp(const Args&) {
  const std::vector<Command*> commands = Commands();
  const bool has_visible_subcommands =
      std::any_of(commands.begin(), commands.end(), [](const Command* c) { return !c->hidden; });
  std::vector<std::string> blocks;

  const std::string desc(
      util::TrimRightChars(long_desc.empty() ? short_desc : long_desc, " \t\r\n"));
  if (!desc.empty()) blocks.push_back(desc + "\n");

  std::string usage;
  if (Runnable()) usage += "  " + UseLine() + "\n";
  if (has_visible_subcommands) usage += "  " + CommandPath() + " [command]\n";
  if (!usage.empty()) blocks.push_back("Usage:\n" + usage);

  if (!aliases.empty()) {
    std::vector<std::string> names{Name()};
    names.insert(names.end(), aliases.begin(), aliases.end());
    blocks.push_back("Aliases:\n  " + util::Join(names, ", ") + "\n");
  }

  if (const std::string lines = CommandLines(commands); !lines.empty()) {
    blocks.push_back("Available Commands:\n" + lines);
  }
  if (const std::string lines = FlagLines(LocalFlags()); !lines.empty()) {
    blocks.push_back("Flags:\n" + lines);
  }
  if (const std::string lines = FlagLines(InheritedFlags()); !lines.empty()) {
    blocks.push_back("Global Flags:\n" + lines);
  }
  if (has_visible_subcommands) {
    blocks.push_back("Use \"" + CommandPath() +
                     " [command] --help\" for more information about a command.\n");
  }
  OutOrStdout() << util::Join(blocks, "\n") << std::flush;
}

void Command::InitDefaultCommands() {
  Command& root = Root();
  const auto has_named = [&root](const std::string& name) {
    const auto children = root.Commands();
    return std::any_of(children.begin(), children.end(),
                       [&](const Command* c) { return c->Name() == name; });
  };
  if (!has_named("help")) {
    auto help = std::make_unique<Command>(
        "help [command]", "Help about any command",
        "Help shows the help of any command.\nType \"" + root.Name() +
            " help [path to command]\" for the full details of that command.");
    help->run = [](Command& cmd, const Args& words, const RunContext& run_context) -> util::Status {
      Command& top = cmd.Root();
      auto [target, rest] = top.Find(words);
      if (!rest.empty()) {
        cmd.OutOrStdout() << "Unknown help topic " << detail::Quote(util::Join(words, " ")) << "\n";
        top.GetHelpFunc()(top, {}, run_context);
        return {};
      }
      target->GetHelpFunc()(*target, words, run_context);
      return {};
    };
    root.AddCommand(std::move(help));
  }
  detail::AddCompletionCommands(root);
}

}  // namespace veldrin::cli
