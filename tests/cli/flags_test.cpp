#include "cli/flags.h"

#include <gtest/gtest.h>

#include <chrono>

namespace veldrin::cli {
namespace {

using std::chrono::minutes;

TEST(Flag, TypeWordsAndDefaultTexts) {
  FlagSet set;
  set.String("output", "o", "text", "");
  set.Bool("insecure", "", false, "");
  set.Bool("color", "", true, "");
  set.DurationFlag("timeout", "", minutes(30), "");
  set.DurationFlag("idle-timeout", "", minutes(5), "");
  set.Int("limit", "", 0, "");
  set.StringSlice("tag", "", {}, "");
  set.StringSlice("scope", "", {"a", "b"}, "");
  const struct {
    const char* name;
    const char* type_word;
    const char* default_text;
  } cases[] = {
      {"output", "string", "text"},
      {"insecure", "bool", "false"},
      {"color", "bool", "true"},
      {"timeout", "duration", "30m0s"},
      {"idle-timeout", "duration", "5m0s"},
      {"limit", "int", "0"},
      {"tag", "strings", "[]"},
      {"scope", "strings", "[a,b]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Flag* flag = set.Lookup(c.name);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->TypeWord(), c.type_word);
    EXPECT_EQ(flag->DefaultText(), c.default_text);
    EXPECT_EQ(flag->ValueText(), c.default_text);
    EXPECT_FALSE(flag->Changed());
  }
}

TEST(Flag, SetParsesEachTypeAndRejectsBadValues) {
  FlagSet set;
  set.Bool("b", "", false, "");
  set.Int("i", "", 0, "");
  set.DurationFlag("d", "", minutes(1), "");
  const struct {
    const char* flag;
    const char* text;
    const char* value;  // nullptr: an error
    const char* error;
  } cases[] = {
      {"b", "true", "true", ""},
      {"b", "True", "true", ""},
      {"b", "TRUE", "true", ""},
      {"b", "t", "true", ""},
      {"b", "T", "true", ""},
      {"b", "1", "true", ""},
      {"b", "false", "false", ""},
      {"b", "False", "false", ""},
      {"b", "FALSE", "false", ""},
      {"b", "f", "false", ""},
      {"b", "F", "false", ""},
      {"b", "0", "false", ""},
      {"b", "yes", nullptr, "invalid boolean \"yes\""},
      {"b", "", nullptr, "invalid boolean \"\""},
      {"i", "42", "42", ""},
      {"i", "-7", "-7", ""},
      {"i", "+7", "7", ""},
      {"i", "4x", nullptr, "invalid integer \"4x\""},
      {"i", "", nullptr, "invalid integer \"\""},
      {"i", "+-1", nullptr, "invalid integer \"+-1\""},
      {"i", "99999999999999999999", nullptr, "integer \"99999999999999999999\" out of range"},
      {"d", "90s", "1m30s", ""},
      {"d", "abc", nullptr, "invalid duration \"abc\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + "=" + c.text);
    Flag* flag = set.Lookup(c.flag);
    flag->Reset();
    auto status = flag->Set(c.text);
    if (c.value == nullptr) {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().Text(), c.error);
      EXPECT_FALSE(flag->Changed());
    } else {
      ASSERT_TRUE(status) << status.error().Text();
      EXPECT_EQ(flag->ValueText(), c.value);
      EXPECT_TRUE(flag->Changed());
    }
  }
}

TEST(Flag, SliceFirstUseReplacesTheDefaultLaterUsesAdd) {
  FlagSet set;
  Flag& tag = set.StringSlice("tag", "", {"mine"}, "");
  ASSERT_TRUE(tag.Set("a,b"));
  EXPECT_EQ(tag.ValueText(), "[a,b]");
  ASSERT_TRUE(tag.Set("c"));
  EXPECT_EQ(tag.SliceValue(), (std::vector<std::string>{"a", "b", "c"}));
  tag.Reset();
  EXPECT_EQ(tag.SliceValue(), std::vector<std::string>{"mine"});
  ASSERT_TRUE(tag.Set(""));
  EXPECT_TRUE(tag.SliceValue().empty());
  EXPECT_TRUE(tag.Changed());
}

TEST(Flag, ResetRestoresTheDefault) {
  FlagSet set;
  Flag& output = set.String("output", "o", "text", "");
  ASSERT_TRUE(output.Set(""));
  EXPECT_EQ(output.StringValue(), "");
  EXPECT_TRUE(output.Changed());
  output.Reset();
  EXPECT_EQ(output.StringValue(), "text");
  EXPECT_FALSE(output.Changed());
}

TEST(FlagSet, GettersReadValuesAndRefuseAbsentOrOtherTypes) {
  FlagSet set;
  set.String("token", "t", "", "");
  set.Bool("insecure", "", false, "");
  set.DurationFlag("timeout", "", minutes(30), "");
  set.Int("limit", "", 3, "");
  set.StringSlice("tag", "", {"x"}, "");
  ASSERT_TRUE(set.Lookup("token")->Set("secret"));
  EXPECT_EQ(set.GetString("token").value(), "secret");
  EXPECT_FALSE(set.GetBool("insecure").value());
  EXPECT_EQ(set.GetDuration("timeout").value(), minutes(30));
  EXPECT_EQ(set.GetInt("limit").value(), 3);
  EXPECT_EQ(set.GetStringSlice("tag").value(), std::vector<std::string>{"x"});

  auto absent = set.GetString("nope");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Text(), "flag \"nope\" is not defined");
  auto other = set.GetString("insecure");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Text(), "flag \"insecure\" is a bool flag, not a string flag");
}

TEST(FlagSet, ValueReadersGiveTheValueOrTheZeroOfTheType) {
  FlagSet set;
  set.String("token", "t", "", "");
  set.Bool("insecure", "", false, "");
  set.DurationFlag("timeout", "", minutes(30), "");
  set.Int("limit", "", 3, "");
  ASSERT_TRUE(set.Lookup("token")->Set("secret"));
  ASSERT_TRUE(set.Lookup("insecure")->Set("true"));
  EXPECT_EQ(set.StringValue("token"), "secret");
  EXPECT_TRUE(set.BoolValue("insecure"));
  EXPECT_EQ(set.DurationValue("timeout"), minutes(30));
  EXPECT_EQ(set.IntValue("limit"), 3);
  // Absent flags and flags of another type read as the zero value.
  EXPECT_EQ(set.StringValue("nope"), "");
  EXPECT_EQ(set.StringValue("insecure"), "");
  EXPECT_FALSE(set.BoolValue("token"));
  EXPECT_EQ(set.DurationValue("limit"), util::Duration(0));
  EXPECT_EQ(set.IntValue("nope"), 0);
}

TEST(FlagSet, KeepsDeclarationOrderSortsByNameAndRedefinesInPlace) {
  FlagSet set;
  Flag& first = set.String("zeta", "z", "", "");
  set.Bool("alpha", "a", false, "");
  EXPECT_EQ(set.All().front()->name, "zeta");
  EXPECT_EQ(set.Sorted().front()->name, "alpha");
  EXPECT_EQ(set.LookupShorthand("a")->name, "alpha");
  EXPECT_EQ(set.LookupShorthand(""), nullptr);

  Flag& again = set.Int("zeta", "", 5, "redefined");
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(set.All().size(), 2u);
  EXPECT_EQ(first.type, FlagType::kInt);
  EXPECT_EQ(first.DefaultText(), "5");
}

}  // namespace
}  // namespace veldrin::cli
