/*
 * Checks that an error keeps its kind and HTTP status while context is added, and that Result and
 * the try macros carry it to the caller. The macro tests share Half, which fails on odd input with
 * a kind of its own, so a lost or replaced error shows up in the text or the kind.
 */
#include "util/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace veldrin::util {
namespace {

// The kind comes from ENOENT and survives Wrap, which only puts its context in front of the text.
TEST(Error, WrappingReadsOutermostContextFirst) {
  Error inner = ErrnoError("open agents.yaml", ENOENT);
  Error outer = inner.Wrap("load catalogue");
  EXPECT_EQ(outer.Text(), "load catalogue: open agents.yaml: No such file or directory");
  EXPECT_TRUE(outer.Is(ErrorKind::kNotFound));
  EXPECT_EQ(outer.Kind(), ErrorKind::kNotFound);
  EXPECT_FALSE(outer.Is(ErrorKind::kTimeout));
}

TEST(Error, HttpStatusIsFoundThroughWrapping) {
  Error err = Error("bad gateway", ErrorKind::kHttp, 502).Wrap("GET /v1/me");
  EXPECT_EQ(err.HttpStatus(), 502);
  EXPECT_EQ(fmt::format("{}", err), "GET /v1/me: bad gateway");
  EXPECT_EQ(Error("plain").HttpStatus(), 0);
}

TEST(Error, ResultCarriesValueOrError) {
  auto half = [](int n) -> Result<int> {
    if (n % 2 != 0) return Failf("{} is odd", n);
    return n / 2;
  };
  EXPECT_EQ(*half(4), 2);
  EXPECT_EQ(half(3).error().Text(), "3 is odd");
}

Result<int> Half(int n) {
  if (n % 2 != 0) return FailKind(ErrorKind::kInvalidArgument, "{} is odd", n);
  return n / 2;
}

TEST(Try, AssignDeclaresOrAssignsTheValueAndReturnsTheErrorUnchanged) {
  // quarter(8) goes 8, 4, 2. quarter(6) passes the first macro with 3 and fails in the second,
  // hence "3 is odd" and not "6 is odd".
  auto quarter = [](int n) -> Result<int> {
    VELDRIN_TRY_ASSIGN(const int half, Half(n));
    // Declared beforehand so that the second macro assigns to an existing variable, where the
    // first declares a const one.
    int value = 0;
    VELDRIN_TRY_ASSIGN(value, Half(half));
    return value;
  };
  EXPECT_EQ(*quarter(8), 2);
  const auto odd = quarter(6);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().Text(), "3 is odd");
  EXPECT_TRUE(odd.error().Is(ErrorKind::kInvalidArgument));
}

TEST(Try, EvaluatesTheExpressionOnceAndReturnsItsError) {
  int calls = 0;
  auto counted = [&calls](int n) {
    ++calls;
    return Half(n);
  };
  auto check = [&counted](int n) -> Status {
    VELDRIN_TRY(counted(n));
    return {};
  };
  EXPECT_TRUE(check(2));
  const Status failed = check(1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "1 is odd");
  // One passing and one failing call give 2; a macro that evaluated its argument again to fetch
  // the error would give more.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace veldrin::util
