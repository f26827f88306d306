#include "util/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace veldrin::util {
namespace {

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

}  // namespace
}  // namespace veldrin::util
