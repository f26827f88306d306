#include "util/jwt.h"

#include <cmath>
#include <limits>

#include "util/base64url.h"

namespace veldrin::util {

std::optional<nlohmann::json> DecodeJWTClaims(std::string_view token) {
  const size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = token.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  if (token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  auto payload = Base64UrlDecode(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  nlohmann::json claims = nlohmann::json::parse(*payload, nullptr, /*allow_exceptions=*/false);
  if (!claims.is_object()) return nlohmann::json::object();
  return claims;
}

int64_t NumericClaim(const std::optional<nlohmann::json>& claims, std::string_view name) {
  if (!claims) return 0;
  const auto it = claims->find(name);
  if (it == claims->end() || !it->is_number()) return 0;
  const double v = std::trunc(it->get<double>());
  // Far-off values are held at the ends of the range rather than overflowing.
  if (!(v > static_cast<double>(std::numeric_limits<int64_t>::min()))) {
    return std::isnan(v) ? 0 : std::numeric_limits<int64_t>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
    return std::numeric_limits<int64_t>::max();
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return static_cast<int64_t>(v);
}

std::string TextClaim(const std::optional<nlohmann::json>& claims, std::string_view name) {
  if (!claims) return "";
  const auto it = claims->find(name);
  if (it == claims->end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace veldrin::util
