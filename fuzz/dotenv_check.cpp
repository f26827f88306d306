/*
 * Reads the input as environment file text, checks the form of each entry, then writes the entries
 * back as quoted lines and reads those again. The second reading must give the same entries in the
 * same order.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "check_text.h"
#include "checks.h"
#include "client/dotenv.h"
#include "util/strings.h"

namespace veldrin::fuzz {

using util::Failf;
using util::Status;

namespace {

// The reader stops at a line longer than this with its line end; re-written lines near it are
// not compared.
constexpr size_t kDotEnvLineLimit = size_t{64} * 1024;

using Entries = std::vector<std::pair<std::string, std::string>>;

// A list rather than a map, so repeated keys and the order of the entries take part in the
// comparison.
Entries DotEnvEntries(std::string_view text) {
  Entries entries;
  client::ParseDotEnvText(text, [&](const std::string& key, const std::string& value) {
    entries.emplace_back(key, value);
  });
  return entries;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

Status CheckDotEnv(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const Entries entries = DotEnvEntries(text);
  // The text after the last line break counts as a line too: "A=1\nB=2" has one break and two
  // lines.
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (entries.size() > lines) {
    return Failf("dotenv: {} entries from {} lines", entries.size(), lines);
  }
  std::string rewritten;
  bool comparable = true;
  for (const auto& [key, value] : entries) {
    if (key.find_first_of("\n=") != std::string::npos || util::TrimSpace(key) != key ||
        value.find('\n') != std::string::npos) {
      return Failf("dotenv: entry {}={} is not one trimmed line", Shown(key), Shown(value));
    }
    if (!value.empty() && (IsQuote(value.front()) || IsQuote(value.back()))) {
      return Failf("dotenv: value {} keeps a quote at an end", Shown(value));
    }
    const std::string line = fmt::format("{}=\"{}\"\n", key, value);
    // One overlong line rules out the comparison for the whole input, because the entries written
    // after it would be missing as well.
    comparable = comparable && line.size() <= kDotEnvLineLimit;
    rewritten += line;
  }
  if (comparable && DotEnvEntries(rewritten) != entries) {
    return Failf("dotenv: the entries written back as {} read differently", Shown(rewritten));
  }
  return {};
}

}  // namespace veldrin::fuzz
