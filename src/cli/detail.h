#pragma once

// Shared by the files of src/cli only; not part of the framework's surface.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/flags.h"
#include "util/error.h"

namespace veldrin::cli::detail {

/// The flags one command accepts on its line: its local flags (the help flag included), its own
/// persistent flags and those it inherits, the nearest first on a name clash.
class FlagScope {
 public:
  explicit FlagScope(Command& cmd);
  Flag* Long(const std::string& name) const;
  Flag* Short(char shorthand) const;
  const std::vector<Flag*>& All() const { return flags_; }

 private:
  std::vector<Flag*> flags_;
};

/// True when the word is a flag of the scope that takes its value from the next word:
/// "--token" or "-t" of a non-bool flag, or bool shorthands ending in one ("-vt").
bool TakesNextWord(const std::string& word, const FlagScope& scope);

/// Where a walk of the words down the command tree ended.
struct Walk {
  Command* cmd = nullptr;
  /// The words without the command-path words that the walk consumed.
  Args rest;
  /// How many words of `rest` stood before the last command-path word.
  size_t before_path = 0;
  /// The walk stopped at "--".
  bool hit_terminator = false;
};
Walk WalkCommands(Command& start, const Args& words);

/// Parses the words against the scope's flags and stores the values in the flags. Returns the
/// positional words in order, and in `dash` how many of them stood before a lone "--".
util::Result<Args> ParseFlags(const FlagScope& scope, const Args& words,
                              std::optional<size_t>* dash = nullptr);

/// The text in double quotes, with quotes, backslashes and control characters escaped, so that
/// words from the command line cannot play tricks on the terminal inside an error message.
std::string Quote(const std::string& text);

/// The lines of the hidden completion command for the words after it: candidates, then ":N".
void WriteCompletions(Command& root, const Args& words, std::ostream& out);

/// Adds "completion" with its four shell subcommands, and the hidden callback command.
void AddCompletionCommands(Command& root);

}  // namespace veldrin::cli::detail
