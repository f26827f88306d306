/*
 * Lays out the help of a command as text, leaving out hidden commands and flags. WriteFlagUsages
 * formats a single flag, the two flag-list functions filter and join such lines, and RenderHelpTo
 * puts them below the description and the subcommands. RenderHelp is the same with standard output
 * as the stream.
 */
#include "cmd/help.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>

namespace veldrin::cmd {
namespace {

constexpr size_t kFlagColumn = 32;

std::vector<cli::Command*> VisibleSubcommands(const cli::Command& cmd) {
  std::vector<cli::Command*> visible;
  for (cli::Command* child : cmd.Commands()) {
    if (!child->hidden && child->Name() != "help") visible.push_back(child);
  }
  return visible;
}

}  // namespace

std::string WriteFlagUsages(const cli::Flag& flag) {
  // Four spaces take the place of "-x, ", so the long names line up with or without a shorthand.
  const std::string short_column =
      flag.shorthand.empty() ? "    " : fmt::format("-{}, ", flag.shorthand);
  std::string line = fmt::format("  {}--{}", short_column, flag.name);
  if (flag.TypeWord() != "bool") line += " " + flag.TypeWord();
  // For a flag "proxy" without shorthand and with the type word "string", the line is 2 + 4 + 7 +
  // 7 = 20 characters long and gets 12 spaces.
  if (line.size() < kFlagColumn) line.append(kFlagColumn - line.size(), ' ');
  line += flag.usage;
  const std::string def = flag.DefaultText();
  if (!def.empty() && def != "false" && def != "0" && def != "[]") {
    line += fmt::format(" (default {})", def);
  }
  line += "\n";
  return line;
}

std::string LocalFlagsText(cli::Command& cmd) {
  std::string text;
  for (const cli::Flag* flag : cmd.LocalFlags()) {
    // RenderHelpTo writes the help flag's line itself; without this test it could appear twice.
    if (flag->hidden || flag->name == "help") continue;
    text += WriteFlagUsages(*flag);
  }
  return text;
}

std::string InheritedFlagsText(cli::Command& cmd) {
  std::string text;
  for (const cli::Flag* flag : cmd.InheritedFlags()) {
    if (!flag->hidden) text += WriteFlagUsages(*flag);
  }
  return text;
}

void RenderHelpTo(cli::Command& cmd, std::ostream& out) {
  out << (cmd.long_desc.empty() ? cmd.short_desc : cmd.long_desc) << "\n";
  out << "\n";
  out << "Usage:\n";
  out << fmt::format("  {} [command]\n", cmd.CommandPath());
  const auto visible = VisibleSubcommands(cmd);
  if (!visible.empty()) {
    out << "Available Commands:\n";
    size_t width = 0;
    // Only the first level sets the width. Grandchildren reuse it behind a deeper indent, and a
    // longer name among them pushes its own description to the right, since the format pads but
    // never cuts.
    for (const cli::Command* child : visible) width = std::max(width, child->Name().size());
    for (cli::Command* child : visible) {
      out << fmt::format("  {:<{}}  {}\n", child->Name(), width, child->short_desc);
      for (cli::Command* grandchild : VisibleSubcommands(*child)) {
        out << fmt::format("    {:<{}}  {}\n", grandchild->Name(), width, grandchild->short_desc);
      }
    }
  }
  out << "\n";
  out << "Flags:\n";
  out << LocalFlagsText(cmd);
  // The text "  -h, --help" is 12 characters long, so this padding starts the usage in the same
  // column as in WriteFlagUsages.
  out << fmt::format("  -h, --help{}help for {}\n", std::string(kFlagColumn - 12, ' '), cmd.Name());
  if (!cmd.InheritedFlags().empty()) {
    out << "\n";
    out << "Global Flags:\n";
    out << InheritedFlagsText(cmd);
  }
  out << "\n";
  out << fmt::format("Use \"{} <command> --help\" for more information about a command.\n",
                     cmd.CommandPath());
}

void RenderHelp(cli::Command& cmd) {
  RenderHelpTo(cmd, std::cout);
  std::cout.flush();
}

}  // namespace veldrin::cmd
