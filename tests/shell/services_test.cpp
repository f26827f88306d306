/*
 * Checks that ServicesOf returns the very object a run context points to, compared by address, and
 * ends the process when the context has none of the right kind.
 */
#include "shell/services.h"

#include <gtest/gtest.h>

namespace veldrin::shell {
namespace {

// Services of another kind than the program's, as a tree's own tests might carry.
struct OtherServices : cli::RunServices {};

TEST(ServicesOf, GivesBackTheServicesTheRunCarries) {
  BuildInfo build;
  build.edition = "test-edition";
  const Services services(build, "1.2.3");
  const cli::RunContext run{util::Context(), &services};
  EXPECT_EQ(&ServicesOf(run), &services);
  EXPECT_EQ(ServicesOf(run).build.edition, "test-edition");
  EXPECT_EQ(ServicesOf(run).client_version, "1.2.3");
}

TEST(ServicesOf, ARunWithoutTheProgramsServicesStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const OtherServices other;
  // The first run is a default one; the second carries a different type derived from the same
  // base.
  for (const cli::RunContext& run : {cli::RunContext{}, cli::RunContext{util::Context(), &other}}) {
    EXPECT_EXIT(ServicesOf(run), ::testing::ExitedWithCode(2),
                "veldrin: a command ran without the program's services");
  }
}

}  // namespace
}  // namespace veldrin::shell
