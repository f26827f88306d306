#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>

#include "cli/detail.h"
#include "util/strings.h"

// The line is read in two steps. A scanner of our own walks the words left to right the way
// users of this program expect: "--name value", "--name=value", "--name=" (explicitly empty),
// "-x value", "-xvalue", "-x=value", grouped bool shorthands, bool values in their several
// spellings, "--" and positional words anywhere. It also words the errors, which must name the
// first offending word. CLI11 cannot express those forms and texts, so the scanner hands it a
// canonical line ("--name" "value" pairs, then "--" and the positional words) to bind each value
// to its flag.

namespace veldrin::cli::detail {
namespace {

struct Assignment {
  Flag* flag;
  std::string value;
};

// The assignments found before the first syntax error, and that error if there is one. An error
// in a value found earlier on the line must win over it, and values are checked only when bound.
struct Scan {
  std::vector<Assignment> assignments;
  Args positionals;
  /// How many positional words stood before a lone "--", none without one.
  std::optional<size_t> dash;
  std::optional<util::Error> error;
};

// Reads one word of shorthands ("-abc", "-tvalue", "-t=value", "-t" followed by a value word).
// Returns false after recording an error.
bool ScanShorthands(const FlagScope& scope, const Args& words, size_t& i, Scan& scan) {
  const std::string& word = words[i];
  for (size_t j = 1; j < word.size(); ++j) {
    Flag* flag = scope.Short(word[j]);
    const std::string rest = word.substr(j);
    if (flag == nullptr) {
      scan.error = util::Error(
          fmt::format("unknown shorthand flag: '{}' in -{}",
                      util::EscapeControls(std::string(1, word[j])), util::EscapeControls(rest)),
          util::ErrorKind::kInvalidArgument);
      return false;
    }
    if (j + 1 < word.size() && word[j + 1] == '=') {
      scan.assignments.push_back({flag, word.substr(j + 2)});
      return true;
    }
    if (flag->type == FlagType::kBool) {
      scan.assignments.push_back({flag, "true"});
      continue;
    }
    if (j + 1 < word.size()) {
      scan.assignments.push_back({flag, word.substr(j + 1)});
      return true;
    }
    if (i + 1 < words.size()) {
      scan.assignments.push_back({flag, words[++i]});
      return true;
    }
    scan.error = util::Error(
        fmt::format("flag needs an argument: '{}' in -{}",
                    util::EscapeControls(std::string(1, word[j])), util::EscapeControls(rest)),
        util::ErrorKind::kInvalidArgument);
    return false;
  }
  return true;
}

// Reads one "--name", "--name=value" or "--name value". Returns false after recording an error.
bool ScanLong(const FlagScope& scope, const Args& words, size_t& i, Scan& scan) {
  const std::string& word = words[i];
  const std::string body = word.substr(2);
  const size_t eq = body.find('=');
  const std::string name = body.substr(0, eq);
  if (name.empty() || name[0] == '-') {
    scan.error = util::Error(fmt::format("bad flag syntax: {}", util::EscapeControls(word)),
                             util::ErrorKind::kInvalidArgument);
    return false;
  }
  Flag* flag = scope.Long(name);
  if (flag == nullptr) {
    // Only the name: the value of a mistyped flag may be a secret.
    scan.error = util::Error(fmt::format("unknown flag: --{}", util::EscapeControls(name)),
                             util::ErrorKind::kInvalidArgument);
    return false;
  }
  if (eq != std::string::npos) {
    scan.assignments.push_back({flag, body.substr(eq + 1)});
  } else if (flag->type == FlagType::kBool) {
    scan.assignments.push_back({flag, "true"});
  } else if (i + 1 < words.size()) {
    scan.assignments.push_back({flag, words[++i]});
  } else {
    scan.error =
        util::Error(fmt::format("flag needs an argument: --{}", util::EscapeControls(name)),
                    util::ErrorKind::kInvalidArgument);
    return false;
  }
  return true;
}

Scan ScanLine(const FlagScope& scope, const Args& words) {
  Scan scan;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      scan.dash = scan.positionals.size();
      scan.positionals.insert(scan.positionals.end(), words.begin() + static_cast<long>(i) + 1,
                              words.end());
      break;
    }
    if (word.size() < 2 || word[0] != '-') {
      scan.positionals.push_back(word);
      continue;
    }
    const bool ok =
        word[1] == '-' ? ScanLong(scope, words, i, scan) : ScanShorthands(scope, words, i, scan);
    if (!ok) break;
  }
  return scan;
}

// Binds the scanned values to their flags through CLI11. Returns the first bad value's error.
util::Result<Args> Bind(const FlagScope& scope, const Scan& scan) {
  CLI::App app;
  app.set_help_flag();
  app.allow_extras(true);
  std::optional<util::Error> bad_value;
  try {
    for (Flag* flag : scope.All()) {
      app.add_option_function<std::string>(
             "--" + flag->name,
             [flag, &bad_value](const std::string& value) {
               if (bad_value) return;
               if (auto set = flag->Set(value); !set) {
                 // The cause repeats the value, so it is escaped as well.
                 bad_value = util::Error(fmt::format("invalid argument {} for {} flag: {}",
                                                     Quote(value), Quote("--" + flag->name),
                                                     util::EscapeControls(set.error().Text())),
                                         util::ErrorKind::kInvalidArgument);
               }
             })
          ->expected(1)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
          ->trigger_on_parse();
    }
    // CLI11 reads its argument vector from the back.
    std::vector<std::string> line;
    for (auto it = scan.positionals.rbegin(); it != scan.positionals.rend(); ++it)
      line.push_back(*it);
    line.emplace_back("--");
    for (auto it = scan.assignments.rbegin(); it != scan.assignments.rend(); ++it) {
      line.push_back(it->value);
      line.push_back("--" + it->flag->name);
    }
    app.parse(line);
  } catch (const CLI::Error& e) {
    return util::FailKind(util::ErrorKind::kInvalidArgument, "parse flags: {}", e.what());
  }
  if (bad_value) return util::Fail(*bad_value);
  Args positionals = app.remaining();
  // The "--" that ended the canonical flags comes back first.
  if (!positionals.empty() && positionals.front() == "--") positionals.erase(positionals.begin());
  return positionals;
}

}  // namespace

std::string Quote(const std::string& text) {
  return "\"" + util::EscapeControls(text, {.quotes = true}) + "\"";
}

FlagScope::FlagScope(Command& cmd) {
  flags_ = cmd.LocalFlags();
  const std::vector<Flag*> inherited = cmd.InheritedFlags();
  flags_.insert(flags_.end(), inherited.begin(), inherited.end());
}

Flag* FlagScope::Long(const std::string& name) const {
  const auto it =
      std::find_if(flags_.begin(), flags_.end(), [&](const Flag* f) { return f->name == name; });
  return it == flags_.end() ? nullptr : *it;
}

Flag* FlagScope::Short(char shorthand) const {
  const std::string wanted(1, shorthand);
  const auto it = std::find_if(flags_.begin(), flags_.end(),
                               [&](const Flag* f) { return f->shorthand == wanted; });
  return it == flags_.end() ? nullptr : *it;
}

bool TakesNextWord(const std::string& word, const FlagScope& scope) {
  if (word.size() < 2 || word[0] != '-' || word == "--") return false;
  if (word[1] == '-') {
    const std::string name = word.substr(2);
    if (name.find('=') != std::string::npos) return false;
    const Flag* flag = scope.Long(name);
    return flag != nullptr && flag->type != FlagType::kBool;
  }
  for (size_t j = 1; j < word.size(); ++j) {
    const Flag* flag = scope.Short(word[j]);
    if (flag == nullptr) return false;
    if (j + 1 < word.size() && word[j + 1] == '=') return false;
    if (flag->type != FlagType::kBool) return j + 1 == word.size();
  }
  return false;
}

Walk WalkCommands(Command& start, const Args& words) {
  Walk walk;
  walk.cmd = &start;
  start.PrepareFlags();
  std::vector<bool> consumed(words.size(), false);
  size_t last_path = words.size();
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      walk.hit_terminator = true;
      break;
    }
    if (!word.empty() && word[0] == '-') {
      if (TakesNextWord(word, FlagScope(*walk.cmd))) ++i;
      continue;
    }
    Command* child = walk.cmd->FindChild(word);
    if (child == nullptr) break;
    child->PrepareFlags();
    walk.cmd = child;
    consumed[i] = true;
    last_path = i;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (consumed[i]) continue;
    walk.rest.push_back(words[i]);
    if (last_path != words.size() && i < last_path) ++walk.before_path;
  }
  return walk;
}

util::Result<Args> ParseFlags(const FlagScope& scope, const Args& words,
                              std::optional<size_t>* dash) {
  Scan scan = ScanLine(scope, words);
  auto positionals = Bind(scope, scan);
  if (!positionals) return positionals;
  if (scan.error) return util::Fail(*scan.error);
  if (dash != nullptr) *dash = scan.dash;
  return positionals;
}

}  // namespace veldrin::cli::detail
