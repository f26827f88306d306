#include "cli/flags.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>
#include <type_traits>

#include "util/strings.h"

namespace veldrin::cli {
namespace {

std::string SliceText(const std::vector<std::string>& items) {
  return "[" + util::Join(items, ",") + "]";
}

util::Result<bool> ParseBool(const std::string& text) {
  static const char* const kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (const char* word : kTrue) {
    if (text == word) return true;
  }
  for (const char* word : kFalse) {
    if (text == word) return false;
  }
  return util::FailKind(util::ErrorKind::kParse, "invalid boolean \"{}\"", text);
}

util::Result<long long> ParseInt(const std::string& text) {
  std::string_view digits = text;
  // from_chars takes a leading minus but no plus.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  long long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return util::FailKind(util::ErrorKind::kParse, "integer \"{}\" out of range", text);
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return util::FailKind(util::ErrorKind::kParse, "invalid integer \"{}\"", text);
  }
  return value;
}

std::unique_ptr<Flag> NewFlag(const std::string& name, const std::string& shorthand,
                              const std::string& usage, FlagType type) {
  auto flag = std::make_unique<Flag>();
  flag->name = name;
  flag->shorthand = shorthand;
  flag->usage = usage;
  flag->type = type;
  return flag;
}

const char* const kGetterTypeWords[] = {"string", "bool", "duration", "int", "strings"};

// Reads one value back by name, refusing an absent flag or one of another type.
template <typename Getter>
auto Read(const FlagSet& set, const std::string& name, FlagType type, Getter getter)
    -> util::Result<std::decay_t<std::invoke_result_t<Getter, const Flag&>>> {
  const Flag* flag = set.Lookup(name);
  if (flag == nullptr) {
    return util::FailKind(util::ErrorKind::kNotFound, "flag \"{}\" is not defined", name);
  }
  if (flag->type != type) {
    return util::FailKind(util::ErrorKind::kInvalidArgument,
                          "flag \"{}\" is a {} flag, not a {} flag", name, flag->TypeWord(),
                          kGetterTypeWords[static_cast<int>(type)]);
  }
  return std::invoke(getter, *flag);
}

}  // namespace

std::string Flag::TypeWord() const { return kGetterTypeWords[static_cast<int>(type)]; }

std::string Flag::ValueText() const {
  switch (type) {
    case FlagType::kString:
      return string_value_;
    case FlagType::kBool:
      return bool_value_ ? "true" : "false";
    case FlagType::kDuration:
      return util::FormatDuration(duration_value_);
    case FlagType::kInt:
      return std::to_string(int_value_);
    case FlagType::kStringSlice:
      return SliceText(slice_value_);
  }
  return "";
}

util::Status Flag::Set(const std::string& text) {
  switch (type) {
    case FlagType::kString:
      string_value_ = text;
      break;
    case FlagType::kBool: {
      VELDRIN_TRY_ASSIGN(bool_value_, ParseBool(text));
      break;
    }
    case FlagType::kDuration: {
      VELDRIN_TRY_ASSIGN(duration_value_, util::ParseDuration(text));
      break;
    }
    case FlagType::kInt: {
      VELDRIN_TRY_ASSIGN(int_value_, ParseInt(text));
      break;
    }
    case FlagType::kStringSlice:
      // The first use on a line replaces the default; later uses add to it.
      if (!changed_) slice_value_.clear();
      if (!text.empty()) {
        for (auto& item : util::Split(text, ',')) slice_value_.push_back(std::move(item));
      }
      break;
  }
  changed_ = true;
  return {};
}

void Flag::Reset() {
  changed_ = false;
  string_value_ = default_string_;
  bool_value_ = default_bool_;
  duration_value_ = default_duration_;
  int_value_ = default_int_;
  slice_value_ = default_slice_;
}

void Flag::SetStringDefault(const std::string& value) {
  default_string_ = value;
  default_text_ = value;
  if (!changed_) string_value_ = value;
}

Flag& FlagSet::Add(std::unique_ptr<Flag> flag) {
  flag->Reset();
  // A second declaration of a name redefines the flag in place, so references that callers
  // kept to the first one stay valid.
  if (Flag* existing = Lookup(flag->name)) {
    *existing = std::move(*flag);
    return *existing;
  }
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& FlagSet::String(const std::string& name, const std::string& shorthand,
                      const std::string& value, const std::string& usage) {
  auto flag = NewFlag(name, shorthand, usage, FlagType::kString);
  flag->default_string_ = value;
  flag->default_text_ = value;
  return Add(std::move(flag));
}

Flag& FlagSet::Bool(const std::string& name, const std::string& shorthand, bool value,
                    const std::string& usage) {
  auto flag = NewFlag(name, shorthand, usage, FlagType::kBool);
  flag->default_bool_ = value;
  flag->default_text_ = value ? "true" : "false";
  return Add(std::move(flag));
}

Flag& FlagSet::DurationFlag(const std::string& name, const std::string& shorthand,
                            util::Duration value, const std::string& usage) {
  auto flag = NewFlag(name, shorthand, usage, FlagType::kDuration);
  flag->default_duration_ = value;
  flag->default_text_ = util::FormatDuration(value);
  return Add(std::move(flag));
}

Flag& FlagSet::Int(const std::string& name, const std::string& shorthand, long long value,
                   const std::string& usage) {
  auto flag = NewFlag(name, shorthand, usage, FlagType::kInt);
  flag->default_int_ = value;
  flag->default_text_ = std::to_string(value);
  return Add(std::move(flag));
}

Flag& FlagSet::StringSlice(const std::string& name, const std::string& shorthand,
                           const std::vector<std::string>& value, const std::string& usage) {
  auto flag = NewFlag(name, shorthand, usage, FlagType::kStringSlice);
  flag->default_slice_ = value;
  flag->default_text_ = SliceText(value);
  return Add(std::move(flag));
}

Flag* FlagSet::Lookup(const std::string& name) const {
  for (const auto& flag : flags_) {
    if (flag->name == name) return flag.get();
  }
  return nullptr;
}

Flag* FlagSet::LookupShorthand(const std::string& shorthand) const {
  if (shorthand.empty()) return nullptr;
  for (const auto& flag : flags_) {
    if (flag->shorthand == shorthand) return flag.get();
  }
  return nullptr;
}

std::vector<Flag*> FlagSet::All() const {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  for (const auto& flag : flags_) out.push_back(flag.get());
  return out;
}

std::vector<Flag*> FlagSet::Sorted() const {
  std::vector<Flag*> out = All();
  std::stable_sort(out.begin(), out.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

util::Result<std::string> FlagSet::GetString(const std::string& name) const {
  return Read(*this, name, FlagType::kString, &Flag::StringValue);
}

util::Result<bool> FlagSet::GetBool(const std::string& name) const {
  return Read(*this, name, FlagType::kBool, &Flag::BoolValue);
}

util::Result<util::Duration> FlagSet::GetDuration(const std::string& name) const {
  return Read(*this, name, FlagType::kDuration, &Flag::DurationValue);
}

util::Result<long long> FlagSet::GetInt(const std::string& name) const {
  return Read(*this, name, FlagType::kInt, &Flag::IntValue);
}

util::Result<std::vector<std::string>> FlagSet::GetStringSlice(const std::string& name) const {
  return Read(*this, name, FlagType::kStringSlice, &Flag::SliceValue);
}

std::string FlagSet::StringValue(const std::string& name) const {
  return GetString(name).value_or("");
}
bool FlagSet::BoolValue(const std::string& name) const { return GetBool(name).value_or(false); }
util::Duration FlagSet::DurationValue(const std::string& name) const {
  return GetDuration(name).value_or(util::Duration(0));
}
long long FlagSet::IntValue(const std::string& name) const { return GetInt(name).value_or(0); }

}  // namespace veldrin::cli
