/*
 * Compares file digests with known SHA-256 values and checks the error for a file that is not
 * there.
 */
#include "provision/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace veldrin::provision {
namespace {

using testing::TempDir;

TEST(FileSHA256, HashesContentAndReportsAMissingFile) {
  TempDir dir;
  const struct {
    std::string content;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Larger than one read piece.
      {std::string(200000, 'a'),
       "2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.size());
    // Each round overwrites the same file, so a digest that missed part of the new content would
    // not match.
    auto digest = FileSHA256(dir.WriteFile("f", c.content));
    ASSERT_TRUE(digest) << digest.error().Text();
    EXPECT_EQ(*digest, c.digest);
  }
  auto missing = FileSHA256(dir.Join("nope"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(util::ErrorKind::kNotFound));
  // The error carries the system's own message as well as the kind, so a reader of the text learns
  // the cause.
  EXPECT_NE(missing.error().Text().find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace veldrin::provision
