#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/duration.h"
#include "util/error.h"

namespace veldrin::cli {

enum class FlagType { kString, kBool, kDuration, kInt, kStringSlice };

/// One flag: its names, type, usage and value. The value lives in the flag itself.
class Flag {
 public:
  std::string name;       // long name, without "--"
  std::string shorthand;  // one character or empty
  std::string usage;
  FlagType type = FlagType::kString;
  bool hidden = false;
  /// The command refuses to run its action unless the command line gave the flag (an empty value
  /// counts as given); checked after the pre-run hooks.
  bool required = false;

  /// The framework's word for the type: "string", "bool", "duration", "int", "strings".
  std::string TypeWord() const;
  /// The default value as text: "text", "false", "30m0s", "0", "[]".
  std::string DefaultText() const { return default_text_; }
  /// The current value as text, in the same form.
  std::string ValueText() const;
  /// True once the command line set the flag.
  bool Changed() const { return changed_; }
  /// Sets the value from a command-line text; bool flags take "true"/"false"/"1"/"0"/...
  util::Status Set(const std::string& text);
  /// Back to the default value and not changed.
  void Reset();
  /// Replaces a string flag's default; a value the command line already gave stays.
  void SetStringDefault(const std::string& value);

  const std::string& StringValue() const { return string_value_; }
  bool BoolValue() const { return bool_value_; }
  util::Duration DurationValue() const { return duration_value_; }
  long long IntValue() const { return int_value_; }
  const std::vector<std::string>& SliceValue() const { return slice_value_; }

 private:
  friend class FlagSet;
  std::string default_text_;
  std::string default_string_;
  bool default_bool_ = false;
  util::Duration default_duration_{0};
  long long default_int_ = 0;
  std::vector<std::string> default_slice_;
  bool changed_ = false;
  std::string string_value_;
  bool bool_value_ = false;
  util::Duration duration_value_{0};
  long long int_value_ = 0;
  std::vector<std::string> slice_value_;
};

/// The flags declared on one command, kept in declaration order.
class FlagSet {
 public:
  Flag& String(const std::string& name, const std::string& shorthand, const std::string& value,
               const std::string& usage);
  Flag& Bool(const std::string& name, const std::string& shorthand, bool value,
             const std::string& usage);
  Flag& DurationFlag(const std::string& name, const std::string& shorthand, util::Duration value,
                     const std::string& usage);
  Flag& Int(const std::string& name, const std::string& shorthand, long long value,
            const std::string& usage);
  Flag& StringSlice(const std::string& name, const std::string& shorthand,
                    const std::vector<std::string>& value, const std::string& usage);

  Flag* Lookup(const std::string& name) const;
  Flag* LookupShorthand(const std::string& shorthand) const;
  /// In declaration order.
  std::vector<Flag*> All() const;
  /// In name order.
  std::vector<Flag*> Sorted() const;
  bool Empty() const { return flags_.empty(); }

  /// Reads back a parsed value by name; an absent flag or another type is an error.
  util::Result<std::string> GetString(const std::string& name) const;
  util::Result<bool> GetBool(const std::string& name) const;
  util::Result<util::Duration> GetDuration(const std::string& name) const;
  util::Result<long long> GetInt(const std::string& name) const;
  util::Result<std::vector<std::string>> GetStringSlice(const std::string& name) const;

  /// The parsed value, or the type's zero value ("", false, 0) when the flag is absent or of
  /// another type: for run functions reading the flags their own command declared.
  std::string StringValue(const std::string& name) const;
  bool BoolValue(const std::string& name) const;
  util::Duration DurationValue(const std::string& name) const;
  long long IntValue(const std::string& name) const;

 private:
  Flag& Add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace veldrin::cli
