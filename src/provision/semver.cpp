#include "provision/semver.h"

#include <charconv>
#include <limits>
#include <optional>
#include <regex>

#include "util/strings.h"

namespace veldrin::provision {
namespace {

const std::regex& VersionPattern() {
  static const std::regex pattern(
      R"(^v?([0-9]+)\.([0-9]+)\.([0-9]+)(?:-([0-9A-Za-z.\-]*))?(?:\+[0-9A-Za-z.\-]*)?$)");
  return pattern;
}

int64_t ToNumber(const std::string& digits) {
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
  const std::string trimmed(util::TrimSpace(text));
  std::smatch m;
  if (!std::regex_match(trimmed, m, VersionPattern())) return nullptr;
  auto v = std::make_unique<SemVer>();
  v->Major = ToNumber(m[1].str());
  v->Minor = ToNumber(m[2].str());
  v->Patch = ToNumber(m[3].str());
  if (m[4].matched && m[4].length() > 0) v->Prerelease = util::Split(m[4].str(), '.');
  return v;
}

SemVerOrder CompareSemVer(std::string_view a, std::string_view b) {
  const auto va = ParseSemVer(a);
  const auto vb = ParseSemVer(b);
  if (!va || !vb) return {0, false};
  int c = Order(va->Major, vb->Major);
  if (c == 0) c = Order(va->Minor, vb->Minor);
  if (c == 0) c = Order(va->Patch, vb->Patch);
  if (c == 0) {
    if (va->Prerelease.empty() && vb->Prerelease.empty()) {
      c = 0;
    } else if (va->Prerelease.empty()) {
      c = 1;
    } else if (vb->Prerelease.empty()) {
      c = -1;
    } else {
      c = ComparePrerelease(va->Prerelease, vb->Prerelease);
    }
  }
  return {c, true};
}

}  // namespace veldrin::provision
