/*
 * Looks up a symbol in the C library and checks the wording of the two failures; the library name
 * makes these tests depend on glibc.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

namespace veldrin::platform {
namespace {

TEST(SharedLibrary, ResolvesASymbolOfALoadedLibrary) {
  auto lib = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(lib) << lib.error().Text();
  auto strlen_address = lib->Symbol("strlen");
  ASSERT_TRUE(strlen_address) << strlen_address.error().Text();
  using Strlen = size_t (*)(const char*);
  // The looked-up address carries no type, so the cast must match the signature of strlen exactly.
  EXPECT_EQ(reinterpret_cast<Strlen>(*strlen_address)("four"), 4u);
}

TEST(SharedLibrary, ErrorsNameTheLibraryAndTheSymbol) {
  auto missing = SharedLibrary::Open("libveldrin-missing.so.1");
  ASSERT_FALSE(missing);
  // Only the start of the message is fixed; the reason after the colon may differ between systems.
  EXPECT_EQ(missing.error().Text().rfind("load libveldrin-missing.so.1: ", 0), 0u)
      << missing.error().Text();
  auto lib = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(lib);
  auto none = lib->Symbol("veldrin_no_such_symbol");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text().rfind("libc.so.6: no symbol veldrin_no_such_symbol: ", 0), 0u)
      << none.error().Text();
}

}  // namespace
}  // namespace veldrin::platform
