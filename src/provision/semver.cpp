#include "provision/semver.h"

#include <charconv>
#include <limits>
#include <optional>

#include "util/strings.h"

namespace veldrin::provision {
namespace {

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool IsIdentifierChar(char c) {
  return IsAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
         c == '-';
}

// Takes the longest leading run of characters that satisfy `keep`. The version is read by hand,
// in one pass: a regular expression engine recurses per character and overflows the stack on a
// long text.
template <typename Keep>
std::string_view TakeWhile(std::string_view& s, Keep keep) {
  size_t n = 0;
  while (n < s.size() && keep(s[n])) ++n;
  const std::string_view run = s.substr(0, n);
  s.remove_prefix(n);
  return run;
}

int64_t ToNumber(std::string_view digits) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<int64_t>::max();
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

// A numeric identifier converts whole as a decimal integer; a leading sign is accepted.
std::optional<int64_t> NumericIdentifier(std::string_view id) {
  std::string_view digits = id;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

template <typename T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int ComparePrerelease(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size()) return -1;
    if (i >= b.size()) return 1;
    const auto na = NumericIdentifier(a[i]);
    const auto nb = NumericIdentifier(b[i]);
    int c = 0;
    if (na && nb) {
      c = Order(*na, *nb);
    } else if (na) {
      c = -1;
    } else if (nb) {
      c = 1;
    } else {
      // std::string compares through char_traits<char>, which orders bytes as unsigned.
      c = Order(a[i], b[i]);
    }
    if (c != 0) return c;
  }
  return 0;
}

}  // namespace

std::unique_ptr<SemVer> ParseSemVer(std::string_view text) {
  // MAJOR.MINOR.PATCH, then "-" and the pre-release identifiers, then "+" and build metadata.
  std::string_view s = util::TrimSpace(text);
  if (!s.empty() && s.front() == 'v') s.remove_prefix(1);
  int64_t numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::string_view digits = TakeWhile(s, IsAsciiDigit);
    if (digits.empty()) return nullptr;
    numbers[i] = ToNumber(digits);
    if (i < 2) {
      if (s.empty() || s.front() != '.') return nullptr;
      s.remove_prefix(1);
    }
  }
  std::string_view prerelease;
  if (!s.empty() && s.front() == '-') {
    s.remove_prefix(1);
    prerelease = TakeWhile(s, IsIdentifierChar);
  }
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    TakeWhile(s, IsIdentifierChar);
  }
  if (!s.empty()) return nullptr;
  auto v = std::make_unique<SemVer>();
  v->major = numbers[0];
  v->minor = numbers[1];
  v->patch = numbers[2];
  if (!prerelease.empty()) v->prerelease = util::Split(prerelease, '.');
  return v;
}

SemVerOrder CompareSemVer(std::string_view a, std::string_view b) {
  const auto va = ParseSemVer(a);
  const auto vb = ParseSemVer(b);
  if (!va || !vb) return {0, false};
  int c = Order(va->major, vb->major);
  if (c == 0) c = Order(va->minor, vb->minor);
  if (c == 0) c = Order(va->patch, vb->patch);
  if (c == 0) {
    if (va->prerelease.empty() && vb->prerelease.empty()) {
      c = 0;
    } else if (va->prerelease.empty()) {
      c = 1;
    } else if (vb->prerelease.empty()) {
      c = -1;
    } else {
      c = ComparePrerelease(va->prerelease, vb->prerelease);
    }
  }
  return {c, true};
}

}  // namespace veldrin::provision
