#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/flags.h"
#include "cli/run_context.h"
#include "util/error.h"

namespace veldrin::cli {

class Command;

using Args = std::vector<std::string>;
/// A run action or a pre-run hook: the command about to run, its positional arguments and the run
/// it belongs to.
using RunFunc = std::function<util::Status(Command& cmd, const Args& args, const RunContext& run)>;
/// Checks the positional arguments before any hook or action runs.
using ArgsCheck = std::function<util::Status(Command& cmd, const Args& args)>;
/// Writes the help of a command; the arguments are those the help was asked with.
using HelpFunc = std::function<void(Command& cmd, const Args& args, const RunContext& run)>;

/// No positional arguments.
ArgsCheck NoArgs();
/// Any positional arguments.
ArgsCheck ArbitraryArgs();
ArgsCheck ExactArgs(size_t n);
ArgsCheck MinimumArgs(size_t n);
ArgsCheck MaximumArgs(size_t n);
ArgsCheck RangeArgs(size_t min, size_t max);

/// One node of the command tree. Commands own their subcommands; a parent pointer lets a command
/// find its ancestors and inherited flags.
class Command {
 public:
  /// `use` is the usage text; its first word is the command's name ("login [flags]" -> "login").
  explicit Command(std::string use, std::string short_desc = "", std::string long_desc = "");
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // --- description -------------------------------------------------------------------------
  std::string use;
  std::string short_desc;
  std::string long_desc;
  std::vector<std::string> aliases;
  std::map<std::string, std::string> annotations;
  /// Left out of command lists and help.
  bool hidden = false;
  /// Leaves "[flags]" out of the usage line.
  bool disable_flags_in_use_line = false;
  /// Every word after the command goes to its action unparsed (help flags included).
  bool disable_flag_parsing = false;
  /// Runs once, the first time a command line reaches this command or one below it (to run,
  /// show help or complete): for flag defaults and usage texts that cost something to compute,
  /// so that lines that never reach the command do not pay for them.
  std::function<void(Command& cmd)> prepare_flags;
  /// Runs `prepare_flags` unless it already ran.
  void PrepareFlags();
  /// Kept for callers that set them; the entry alone prints errors, so the tree never does.
  bool silence_errors = false;
  bool silence_usage = false;

  // --- behaviour -----------------------------------------------------------------------------
  /// The action; a command without one shows its help when run.
  RunFunc run;
  /// Runs before the action of this command and of every command below it. All ancestors' hooks
  /// run, root first.
  RunFunc persistent_pre_run;
  /// Argument check; none accepts any arguments (a command without an action and with
  /// subcommands refuses unknown words as unknown commands).
  ArgsCheck args;
  /// Set by Execute: how many positional arguments stood before a lone "--" on the line, none
  /// when the line held none (or flag parsing is off).
  std::optional<size_t> args_len_at_dash;

  // --- tree ----------------------------------------------------------------------------------
  std::string Name() const;
  /// The Use words from the root down: "veldrin session list".
  std::string CommandPath() const;
  /// The usage line: the command path, then the rest of `use`, then "[flags]" where it applies.
  std::string UseLine() const;
  Command* Parent() const { return parent_; }
  Command& Root();
  Command* AddCommand(std::unique_ptr<Command> child);
  /// Subcommands in name order.
  std::vector<Command*> Commands() const;
  bool HasSubcommands() const { return !children_.empty(); }
  /// True when the command has an action.
  bool Runnable() const { return static_cast<bool>(run); }
  /// The subcommand of that name or alias, or nullptr.
  Command* FindChild(const std::string& name) const;
  /// Walks the words down the tree as far as they name subcommands, skipping flags (and the values
  /// of flags that take one). Returns the deepest command found and the words left for it.
  std::pair<Command*, Args> Find(const Args& words);
  /// The word a walk of the line would take first for a subcommand's name: the first word that
  /// is neither one of this command's flags nor such a flag's value, before any "--"; empty when
  /// there is none. Declared subcommands play no part, so it can be asked before they exist.
  std::string FirstCommandWord(const Args& words);
  /// The index of that word in `words`; `words.size()` when there is none.
  size_t FirstCommandWordIndex(const Args& words);
  /// Lookup by command path below this command ("session list"); nullptr when absent.
  Command* Lookup(const std::vector<std::string>& path);

  // --- flags ---------------------------------------------------------------------------------
  /// Flags of this command only.
  FlagSet& Flags() { return local_flags_; }
  /// Flags of this command that every command below it accepts too.
  FlagSet& PersistentFlags() { return persistent_flags_; }
  /// Local and own persistent flags, in name order.
  std::vector<Flag*> LocalFlags();
  /// Persistent flags of the ancestors, nearest first on a name clash, in name order.
  std::vector<Flag*> InheritedFlags();
  /// A flag by long name among the local, own persistent and inherited flags; nullptr if absent.
  Flag* LookupFlag(const std::string& name);
  /// The command refuses a line that sets more than one of these flags, before any hook runs.
  void MarkFlagsMutuallyExclusive(std::vector<std::string> names) {
    exclusive_flags_.push_back(std::move(names));
  }

  // --- output --------------------------------------------------------------------------------
  std::ostream& OutOrStdout() const;
  std::ostream& ErrOrStderr() const;
  void SetOut(std::ostream* out) { out_ = out; }
  void SetErr(std::ostream* err) { err_ = err; }

  // --- help ----------------------------------------------------------------------------------
  /// The help function in force here: this command's own, else the nearest ancestor's, else the
  /// framework's default.
  HelpFunc GetHelpFunc() const;
  void SetHelpFunc(HelpFunc help) { help_ = std::move(help); }
  /// Writes the framework's default help (usage, commands, flags) to OutOrStdout.
  void DefaultHelp(const Args& args);

  // --- execution (root only) -------------------------------------------------------------------
  /// Runs before every command, after its flags are parsed and before the argument check.
  void OnInitialize(std::function<void(const RunContext& run)> init) {
    initializers_.push_back(std::move(init));
  }
  /// Adds the framework's own "help [command]" and "completion" commands when they are missing.
  void InitDefaultCommands();
  /// Parses the words (without the program name), finds the command and runs it: flags, the
  /// initializers, the argument check, the pre-run hooks root first, the action. `--help`/`-h`
  /// and a command without an action call the help function instead. Errors are returned. Each
  /// of them is handed `run`.
  util::Status Execute(const Args& words, const RunContext& run = {});

 private:
  friend class Executor;
  /// Declares the implicit "help"/"-h" flag unless the command already has a "help" flag; the
  /// shorthand is left out when another flag of the command's line already uses "h".
  void EnsureHelpFlag();
  /// True when the command's line has a flag to show, the implicit help flag included.
  bool HasVisibleFlags() const;

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet local_flags_;
  FlagSet persistent_flags_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  HelpFunc help_;
  std::vector<std::function<void(const RunContext& run)>> initializers_;
  std::vector<std::vector<std::string>> exclusive_flags_;
};

/// A command with its argument check and its action, as most subcommands are declared.
std::unique_ptr<Command> NewSubcommand(const std::string& use, const std::string& short_desc,
                                       ArgsCheck args, RunFunc run,
                                       const std::string& long_desc = "");

/// True when the command or an ancestor carries the annotation with exactly this value.
bool HasAnnotation(const Command& cmd, const std::string& key, const std::string& value);

}  // namespace veldrin::cli

namespace veldrin::cli {

/// The hidden command that the completion scripts call back to list candidates.
inline constexpr const char* kCompleteCommand = "__complete";

}  // namespace veldrin::cli
