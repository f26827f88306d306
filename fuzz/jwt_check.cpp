#include <algorithm>

#include "check_text.h"
#include "checks.h"
#include "util/base64url.h"
#include "util/json_writer.h"
#include "util/jwt.h"

namespace veldrin::fuzz {

using util::Failf;
using util::Status;

Status CheckJwt(const uint8_t* data, size_t size) {
  const std::string_view token = AsText(data, size);
  const auto claims = util::DecodeJWTClaims(token);
  if (std::count(token.begin(), token.end(), '.') != 2) {
    if (claims) return Failf("jwt: {} decoded without exactly two dots", Shown(token));
    return {};
  }
  if (!claims) return {};
  if (!claims->is_object()) return Failf("jwt: claims of {} are no object", Shown(token));
  for (const auto& [name, value] : claims->items()) {
    (void)value;
    (void)util::NumericClaim(claims, name);
    (void)util::TextClaim(claims, name);
  }
  (void)util::NumericClaim(claims, "exp");
  (void)util::TextClaim(claims, "sub");
  // The project's writer, which stops at a depth limit where the library's would recurse on.
  const auto payload = util::EncodeJSON(*claims);
  if (!payload) return {};
  const std::string again = "e30." + util::Base64UrlEncode(*payload) + ".sig";
  const auto reread = util::DecodeJWTClaims(again);
  if (!reread) return Failf("jwt: re-encoded claims {} were refused", Shown(*payload));
  const auto reread_payload = util::EncodeJSON(*reread);
  if (!reread_payload || *reread_payload != *payload) {
    return Failf("jwt: claims {} read back as {}", Shown(*payload),
                 Shown(reread_payload.value_or("")));
  }
  return {};
}

}  // namespace veldrin::fuzz
