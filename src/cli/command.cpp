#include "cli/command.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "cli/detail.h"
#include "util/strings.h"

namespace veldrin::cli {
namespace {

bool AnyVisible(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden; });
}

}  // namespace

// --- argument checks ---------------------------------------------------------------------------

ArgsCheck NoArgs() {
  return [](Command& cmd, const Args& args) -> util::Status {
    if (args.empty()) return {};
    if (cmd.HasSubcommands()) {
      return util::Failf("unknown command {} for {}", detail::Quote(args[0]),
                         detail::Quote(cmd.CommandPath()));
    }
    return util::Failf("accepts 0 arg(s), received {}", args.size());
  };
}

ArgsCheck ArbitraryArgs() {
  return [](Command&, const Args&) -> util::Status { return {}; };
}

ArgsCheck ExactArgs(size_t n) {
  return [n](Command&, const Args& args) -> util::Status {
    if (args.size() != n) return util::Failf("accepts {} arg(s), received {}", n, args.size());
    return {};
  };
}

ArgsCheck MinimumArgs(size_t n) {
  return [n](Command&, const Args& args) -> util::Status {
    if (args.size() < n) {
      return util::Failf("requires at least {} arg(s), only received {}", n, args.size());
    }
    return {};
  };
}

ArgsCheck MaximumArgs(size_t n) {
  return [n](Command&, const Args& args) -> util::Status {
    if (args.size() > n)
      return util::Failf("accepts at most {} arg(s), received {}", n, args.size());
    return {};
  };
}

std::unique_ptr<Command> NewSubcommand(const std::string& use, const std::string& short_desc,
                                       ArgsCheck args, RunFunc run, const std::string& long_desc) {
  auto cmd = std::make_unique<Command>(use, short_desc, long_desc);
  cmd->args = std::move(args);
  cmd->run = std::move(run);
  return cmd;
}

ArgsCheck RangeArgs(size_t min, size_t max) {
  return [min, max](Command&, const Args& args) -> util::Status {
    if (args.size() < min || args.size() > max) {
      return util::Failf("accepts between {} and {} arg(s), received {}", min, max, args.size());
    }
    return {};
  };
}

// --- tree --------------------------------------------------------------------------------------

Command::Command(std::string use_text, std::string short_text, std::string long_text)
    : use(std::move(use_text)),
      short_desc(std::move(short_text)),
      long_desc(std::move(long_text)) {}

Command::~Command() = default;

std::string Command::Name() const {
  const std::string_view trimmed = util::TrimSpace(use);
  return std::string(trimmed.substr(0, trimmed.find_first_of(" \t")));
}

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath() + " " + Name();
}

std::string Command::UseLine() const {
  std::string line = parent_ == nullptr ? use : parent_->CommandPath() + " " + use;
  if (disable_flags_in_use_line || line.find("[flags]") != std::string::npos) return line;
  if (!HasVisibleFlags()) return line;
  return line + " [flags]";
}

bool Command::HasVisibleFlags() const {
  const Flag* help = local_flags_.Lookup("help");
  if (help == nullptr) help = persistent_flags_.Lookup("help");
  // Until it is declared, the implicit help flag counts as a visible flag.
  if (help == nullptr || !help->hidden) return true;
  if (AnyVisible(local_flags_.All()) || AnyVisible(persistent_flags_.All())) return true;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    if (AnyVisible(c->persistent_flags_.All())) return true;
  }
  return false;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

Command* Command::AddCommand(std::unique_ptr<Command> child) {
  if (child == nullptr) return nullptr;
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (const auto& child : children_) out.push_back(child.get());
  std::stable_sort(out.begin(), out.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

Command* Command::FindChild(const std::string& name) const {
  // A name wins over another command's alias.
  for (const auto& child : children_) {
    if (child->Name() == name) return child.get();
  }
  for (const auto& child : children_) {
    const auto& names = child->aliases;
    if (std::find(names.begin(), names.end(), name) != names.end()) return child.get();
  }
  return nullptr;
}

void Command::PrepareFlags() {
  if (!prepare_flags) return;
  // Moved out first: the hook runs once even if it walks the tree itself.
  const std::function<void(Command&)> prepare = std::move(prepare_flags);
  prepare_flags = nullptr;
  prepare(*this);
}

std::pair<Command*, Args> Command::Find(const Args& words) {
  detail::Walk walk = detail::WalkCommands(*this, words);
  return {walk.cmd, std::move(walk.rest)};
}

std::string Command::FirstCommandWord(const Args& words) {
  const size_t at = FirstCommandWordIndex(words);
  return at < words.size() ? words[at] : "";
}

size_t Command::FirstCommandWordIndex(const Args& words) {
  const detail::FlagScope scope(*this);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return words.size();
    if (word.empty() || word[0] != '-') return i;
    if (detail::TakesNextWord(word, scope)) ++i;
  }
  return words.size();
}

Command* Command::Lookup(const std::vector<std::string>& path) {
  Command* c = this;
  for (const auto& word : path) {
    c = c->FindChild(word);
    if (c == nullptr) return nullptr;
  }
  return c;
}

// --- flags -------------------------------------------------------------------------------------

void Command::EnsureHelpFlag() {
  if (local_flags_.Lookup("help") != nullptr || persistent_flags_.Lookup("help") != nullptr) return;
  bool h_taken = local_flags_.LookupShorthand("h") != nullptr ||
                 persistent_flags_.LookupShorthand("h") != nullptr;
  for (const Command* c = parent_; c != nullptr && !h_taken; c = c->parent_) {
    h_taken = c->persistent_flags_.LookupShorthand("h") != nullptr;
  }
  const std::string name = Name();
  local_flags_.Bool("help", h_taken ? "" : "h", false,
                    "help for " + (name.empty() ? std::string("this command") : name));
}

std::vector<Flag*> Command::LocalFlags() {
  EnsureHelpFlag();
  std::vector<Flag*> out = local_flags_.All();
  for (Flag* flag : persistent_flags_.All()) {
    if (local_flags_.Lookup(flag->name) == nullptr) out.push_back(flag);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

std::vector<Flag*> Command::InheritedFlags() {
  std::set<std::string> seen;
  for (const Flag* flag : local_flags_.All()) seen.insert(flag->name);
  for (const Flag* flag : persistent_flags_.All()) seen.insert(flag->name);
  std::vector<Flag*> out;
  for (Command* c = parent_; c != nullptr; c = c->parent_) {
    for (Flag* flag : c->persistent_flags_.All()) {
      if (seen.insert(flag->name).second) out.push_back(flag);
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

Flag* Command::LookupFlag(const std::string& name) {
  EnsureHelpFlag();
  if (Flag* flag = local_flags_.Lookup(name)) return flag;
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* flag = c->persistent_flags_.Lookup(name)) return flag;
  }
  return nullptr;
}

// --- output and help ---------------------------------------------------------------------------

std::ostream& Command::OutOrStdout() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_ != nullptr) return *c->out_;
  }
  return std::cout;
}

std::ostream& Command::ErrOrStderr() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_ != nullptr) return *c->err_;
  }
  return std::cerr;
}

HelpFunc Command::GetHelpFunc() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->help_) return c->help_;
  }
  return [](Command& cmd, const Args& words, const RunContext&) { cmd.DefaultHelp(words); };
}

bool HasAnnotation(const Command& cmd, const std::string& key, const std::string& value) {
  for (const Command* c = &cmd; c != nullptr; c = c->Parent()) {
    const auto it = c->annotations.find(key);
    if (it != c->annotations.end() && it->second == value) return true;
  }
  return false;
}

}  // namespace veldrin::cli
