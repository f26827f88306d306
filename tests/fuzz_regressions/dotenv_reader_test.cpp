// The fuzz target drives the text reader of environment files; the file reader streams the same
// lines in chunks. These check that both read the same entries where chunks and lines meet.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "client/dotenv.h"
#include "platform/env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::client {
namespace {

constexpr size_t kLineLimit = size_t{64} * 1024;

std::map<std::string, std::string> TextEntries(const std::string& text) {
  std::map<std::string, std::string> entries;
  ParseDotEnvText(
      text, [&](const std::string& key, const std::string& value) { entries.emplace(key, value); });
  return entries;
}

// A line "KEY=xxx...\n" (or "\r\n") of exactly `bytes` bytes with its line end.
std::string LineOf(const std::string& key, size_t bytes, bool crlf = false) {
  const size_t end = crlf ? 2 : 1;
  return key + "=" + std::string(bytes - key.size() - 1 - end, 'x') + (crlf ? "\r\n" : "\n");
}

TEST(DotEnvReaders, FileAndTextReadTheSameEntries) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> keys;  // the keys the text defines, to clear and compare
    size_t read;                    // how many of them are read
  } cases[] = {
      // A CR LF line end split between two chunks of the file.
      {"line end across a chunk", LineOf("FZR_A", 8193, true) + "FZR_B=b\n", {"FZR_A", "FZR_B"}, 2},
      {"lines across many chunks",
       LineOf("FZR_A", 5000) + LineOf("FZR_B", 9000) + LineOf("FZR_C", 20000) + "FZR_D=d",
       {"FZR_A", "FZR_B", "FZR_C", "FZR_D"},
       4},
      {"a line at the limit is read",
       LineOf("FZR_A", kLineLimit) + "FZR_B=b\n",
       {"FZR_A", "FZR_B"},
       2},
      {"a line over the limit stops the reading",
       "FZR_A=a\n" + LineOf("FZR_B", kLineLimit + 1) + "FZR_C=c\n",
       {"FZR_A", "FZR_B", "FZR_C"},
       1},
      {"a last line at the limit without a line end is read",
       "FZR_A=a\nFZR_B=" + std::string(kLineLimit - 6, 'x'),
       {"FZR_A", "FZR_B"},
       2},
      {"a last line over the limit is not",
       "FZR_A=a\nFZR_B=" + std::string(kLineLimit - 5, 'x'),
       {"FZR_A", "FZR_B"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env;
    for (const auto& key : c.keys) env.Unset(key);
    testing::TempDir dir;
    ParseDotEnvFile(dir.WriteFile("vars.env", c.text));
    std::map<std::string, std::string> from_file;
    for (const auto& key : c.keys) {
      if (auto value = platform::LookupEnv(key)) from_file.emplace(key, *value);
    }
    EXPECT_EQ(from_file, TextEntries(c.text));
    EXPECT_EQ(from_file.size(), c.read);
  }
}

}  // namespace
}  // namespace veldrin::client
