#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/detail.h"

namespace veldrin::cli {

// Runs one command line through the tree; a friend of Command for the root's initializers.
class Executor {
 public:
  Executor(Command& root, const RunContext& run) : root_(root), run_(run) {}

  util::Status Run(const Args& words) {
    root_.InitDefaultCommands();
    detail::Walk walk = detail::WalkCommands(root_, words);
    Command& cmd = *walk.cmd;
    // A tree may be executed more than once in a process (tests do): the commands of the line
    // start from their declared defaults. No other command's flags are read in a run.
    for (Command* c = &cmd; c != nullptr; c = c->Parent()) ResetFlags(*c);
    if (cmd.Parent() == &root_ && cmd.Name() == kCompleteCommand) {
      // The completion callback answers the shell only: no initializer, hook or check runs.
      const Args after(walk.rest.begin() + static_cast<long>(walk.before_path), walk.rest.end());
      return cmd.run ? cmd.run(cmd, after, run_) : util::Status{};
    }

    auto args = ParseLine(cmd, walk);
    if (!args) return util::Fail(args.error());

    if (const Flag* help = cmd.LookupFlag("help");
        help != nullptr && help->type == FlagType::kBool && help->BoolValue()) {
      cmd.GetHelpFunc()(cmd, *args, run_);
      return {};
    }

    for (const auto& init : root_.initializers_) init(run_);

    if (!cmd.Runnable()) {
      if (cmd.HasSubcommands() && !args->empty()) {
        return util::FailKind(util::ErrorKind::kInvalidArgument, "unknown command {} for {}",
                              detail::Quote(args->front()), detail::Quote(cmd.CommandPath()));
      }
      cmd.GetHelpFunc()(cmd, *args, run_);
      return {};
    }

    if (auto alone = CheckExclusiveFlags(cmd); !alone) return alone;
    if (cmd.args) {
      if (auto checked = cmd.args(cmd, *args); !checked) return checked;
    }

    std::vector<Command*> chain;
    for (Command* c = &cmd; c != nullptr; c = c->Parent()) chain.insert(chain.begin(), c);
    for (Command* c : chain) {
      if (!c->persistent_pre_run) continue;
      if (auto hooked = c->persistent_pre_run(cmd, *args, run_); !hooked) return hooked;
    }
    if (auto given = CheckRequiredFlags(cmd); !given) return given;
    return cmd.run(cmd, *args, run_);
  }

 private:
  // Names the required flags the line left out, in name order, as one error.
  static util::Status CheckRequiredFlags(Command& cmd) {
    std::vector<std::string> missing;
    for (const Flag* flag : cmd.LocalFlags()) {
      if (flag->required && !flag->Changed()) missing.push_back(detail::Quote(flag->name));
    }
    if (missing.empty()) return {};
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    return util::FailKind(util::ErrorKind::kInvalidArgument, "required flag(s) {} not set", names);
  }

  // Names the flags of one exclusive group that the line set together.
  static util::Status CheckExclusiveFlags(Command& cmd) {
    for (const std::vector<std::string>& group : cmd.exclusive_flags_) {
      std::string given;
      size_t count = 0;
      for (const std::string& name : group) {
        const Flag* flag = cmd.LookupFlag(name);
        if (flag == nullptr || !flag->Changed()) continue;
        given += (count++ == 0 ? "--" : " and --") + name;
      }
      if (count > 1) {
        return util::FailKind(util::ErrorKind::kInvalidArgument, "flags {} cannot be used together",
                              given);
      }
    }
    return {};
  }

  static void ResetFlags(Command& cmd) {
    cmd.EnsureHelpFlag();
    cmd.args_len_at_dash.reset();
    for (Flag* flag : cmd.Flags().All()) flag->Reset();
    for (Flag* flag : cmd.PersistentFlags().All()) flag->Reset();
  }

  // The words left for the command, parsed against its flags. With flag parsing switched off,
  // the words after the command's path reach it as they are; the flags before the path (the
  // root's "--token x" in front of the command words) are still read.
  static util::Result<Args> ParseLine(Command& cmd, const detail::Walk& walk) {
    const detail::FlagScope scope(cmd);
    if (!cmd.disable_flag_parsing)
      return detail::ParseFlags(scope, walk.rest, &cmd.args_len_at_dash);
    const auto split = walk.rest.begin() + static_cast<long>(walk.before_path);
    auto before = detail::ParseFlags(scope, Args(walk.rest.begin(), split));
    if (!before) return before;
    Args args = std::move(*before);
    args.insert(args.end(), split, walk.rest.end());
    return args;
  }

  Command& root_;
  const RunContext& run_;
};

util::Status Command::Execute(const Args& words, const RunContext& run_context) {
  if (parent_ != nullptr) return Root().Execute(words, run_context);
  return Executor(*this, run_context).Run(words);
}

}  // namespace veldrin::cli
