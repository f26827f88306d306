#include "util/duration.h"

#include <cstdint>
#include <limits>

namespace veldrin::util {
namespace {

constexpr uint64_t kNanosecond = 1;
constexpr uint64_t kMicrosecond = 1000 * kNanosecond;
constexpr uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr uint64_t kSecond = 1000 * kMillisecond;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;

uint64_t UnitValue(std::string_view unit) {
  if (unit == "ns") return kNanosecond;
  if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs") return kMicrosecond;
  if (unit == "ms") return kMillisecond;
  if (unit == "s") return kSecond;
  if (unit == "m") return kMinute;
  if (unit == "h") return kHour;
  return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text is built from its end, in a fixed buffer, as digits come out lowest first.
class ReverseBuffer {
 public:
  void Put(char c) { buf_[--pos_] = c; }
  void Put(std::string_view text) {
    for (auto it = text.rbegin(); it != text.rend(); ++it) Put(*it);
  }
  void PutInt(uint64_t v) {
    do {
      Put(static_cast<char>('0' + v % 10));
      v /= 10;
    } while (v > 0);
  }
  // Writes v / 10^prec's fraction digits, dropping trailing zeros and the point when none remain;
  // returns the integer part.
  uint64_t PutFraction(uint64_t v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      const auto digit = static_cast<char>('0' + v % 10);
      print = print || digit != '0';
      if (print) Put(digit);
      v /= 10;
    }
    if (print) Put('.');
    return v;
  }
  std::string Text() const { return std::string(buf_ + pos_, sizeof(buf_) - pos_); }

 private:
  char buf_[40];
  size_t pos_ = sizeof(buf_);
};

}  // namespace

Result<Duration> ParseDuration(std::string_view text) {
  const std::string original(text);
  auto invalid = [&] { return FailKind(ErrorKind::kParse, "invalid duration \"{}\"", original); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();

  uint64_t total = 0;
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The most negative count has no positive twin, so a negative duration may reach one further.
  const uint64_t limit = negative ? kLimit + 1 : kLimit;
  while (!s.empty()) {
    if (!(IsDigit(s[0]) || s[0] == '.')) return invalid();
    uint64_t whole = 0;
    size_t i = 0;
    bool any_digits = false;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      const auto digit = static_cast<uint64_t>(s[i] - '0');
      if (whole > (limit - digit) / 10) return invalid();
      whole = whole * 10 + digit;
      any_digits = true;
    }
    uint64_t frac = 0;
    double scale = 1;
    if (i < s.size() && s[i] == '.') {
      ++i;
      for (; i < s.size() && IsDigit(s[i]); ++i) {
        any_digits = true;
        // Digits past the nanosecond range add nothing but must not overflow.
        if (frac < (kLimit - 9) / 10) {
          frac = frac * 10 + static_cast<uint64_t>(s[i] - '0');
          scale *= 10;
        }
      }
    }
    if (!any_digits) return invalid();
    s.remove_prefix(i);
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !IsDigit(s[u])) ++u;
    if (u == 0) return FailKind(ErrorKind::kParse, "missing unit in duration \"{}\"", original);
    const uint64_t unit = UnitValue(s.substr(0, u));
    if (unit == 0) {
      return FailKind(ErrorKind::kParse, "unknown unit \"{}\" in duration \"{}\"",
                      std::string(s.substr(0, u)), original);
    }
    s.remove_prefix(u);
    if (whole > limit / unit) return invalid();
    uint64_t value = whole * unit;
    if (frac > 0) {
      value +=
          static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(unit) / scale));
    }
    if (value > limit - total) return invalid();
    total += value;
  }
  return Duration(static_cast<int64_t>(negative ? uint64_t{0} - total : total));
}

std::string FormatDuration(Duration d) {
  const int64_t count = d.count();
  if (count == 0) return "0s";
  const bool negative = count < 0;
  uint64_t u = negative ? static_cast<uint64_t>(0) - static_cast<uint64_t>(count)
                        : static_cast<uint64_t>(count);
  ReverseBuffer out;
  if (u < kSecond) {
    int prec = 0;
    if (u < kMicrosecond) {
      out.Put("ns");
    } else if (u < kMillisecond) {
      prec = 3;
      out.Put("\xc2\xb5s");
    } else {
      prec = 6;
      out.Put("ms");
    }
    out.PutInt(out.PutFraction(u, prec));
  } else {
    out.Put('s');
    u = out.PutFraction(u, 9);
    out.PutInt(u % 60);
    u /= 60;
    if (u > 0) {
      out.Put('m');
      out.PutInt(u % 60);
      u /= 60;
      if (u > 0) {
        out.Put('h');
        out.PutInt(u);
      }
    }
  }
  if (negative) out.Put('-');
  return out.Text();
}

}  // namespace veldrin::util
