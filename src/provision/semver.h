#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veldrin::provision {

/// A parsed version; build metadata is not kept.
struct SemVer {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
  std::vector<std::string> prerelease;
};

/// Parses "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]" with an optional leading "v", after trimming
/// white space; null when the text is no such version. Numbers too large become INT64_MAX.
std::unique_ptr<SemVer> ParseSemVer(std::string_view text);

struct SemVerOrder {
  int result = 0;   // -1, 0 or +1: a below, equal to or above b
  bool ok = false;  // false when either text does not parse (result is then 0)
};

/// Semantic Versioning precedence of a against b.
SemVerOrder CompareSemVer(std::string_view a, std::string_view b);

}  // namespace veldrin::provision
