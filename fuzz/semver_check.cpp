#include <string>
#include <vector>

#include "check_text.h"
#include "checks.h"
#include "provision/semver.h"
#include "util/strings.h"

namespace veldrin::fuzz {

using util::Failf;
using util::Status;

namespace {

std::string PrintSemVer(const provision::SemVer& v) {
  std::string out = fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
  if (!v.prerelease.empty()) out += "-" + util::Join(v.prerelease, ".");
  return out;
}

bool SameSemVer(const provision::SemVer& a, const provision::SemVer& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch &&
         a.prerelease == b.prerelease;
}

}  // namespace

Status CheckSemVer(const uint8_t* data, size_t size) {
  std::vector<std::string> texts = util::Split(AsText(data, size), '\n');
  const std::string first = texts.empty() ? std::string() : texts.front();
  texts.resize(3, first);
  for (const std::string& text : texts) {
    const auto parsed = provision::ParseSemVer(text);
    const auto self = provision::CompareSemVer(text, text);
    if (self.ok != (parsed != nullptr) || self.result != 0) {
      return Failf("semver: {} compared with itself gives {} (ok {})", Shown(text), self.result,
                   self.ok);
    }
    if (!parsed) continue;
    const std::string printed = PrintSemVer(*parsed);
    const auto reparsed = provision::ParseSemVer(printed);
    if (!reparsed || !SameSemVer(*parsed, *reparsed)) {
      return Failf("semver: {} prints as {}, which reads differently", Shown(text), Shown(printed));
    }
  }
  auto order = [&](size_t i, size_t j) { return provision::CompareSemVer(texts[i], texts[j]); };
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) {
      const auto ij = order(i, j);
      const auto ji = order(j, i);
      if (ij.ok != ji.ok || ij.result != -ji.result) {
        return Failf("semver: {} against {} gives {}, the other way {}", Shown(texts[i]),
                     Shown(texts[j]), ij.result, ji.result);
      }
    }
  }
  if (!order(0, 1).ok || !order(1, 2).ok) return {};
  const int ab = order(0, 1).result;
  const int bc = order(1, 2).result;
  const int ac = order(0, 2).result;
  // a <= b <= c gives a <= c, strictly below when either step is; equal steps give equality.
  const bool broken = (ab <= 0 && bc <= 0 && (ac > 0 || (ac == 0 && (ab < 0 || bc < 0)))) ||
                      (ab >= 0 && bc >= 0 && (ac < 0 || (ac == 0 && (ab > 0 || bc > 0))));
  if (broken) {
    return Failf("semver: order of {}, {}, {} is not transitive ({}, {}, {})", Shown(texts[0]),
                 Shown(texts[1]), Shown(texts[2]), ab, bc, ac);
  }
  return {};
}

}  // namespace veldrin::fuzz
