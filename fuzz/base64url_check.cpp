/*
 * Tests the URL-safe Base64 codec in both directions: the input is encoded as raw bytes and must
 * decode back, then read as encoded text, which need not decode but must survive re-encoding if it
 * does.
 */
#include <optional>
#include <string>

#include "check_text.h"
#include "checks.h"
#include "util/base64url.h"

namespace veldrin::fuzz {

using util::Failf;
using util::Status;

Status CheckBase64Url(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const std::string encoded = util::Base64UrlEncode(text);
  if (util::Base64UrlDecode(encoded) != std::optional<std::string>(text)) {
    return Failf("base64url: {} does not decode back", Shown(encoded));
  }
  const auto decoded = util::Base64UrlDecode(text);
  if (!decoded) return {};
  std::string letters(text);
  std::erase_if(letters, [](char c) { return c == '\r' || c == '\n'; });
  // Were "QR" given, it would decode to "A", which encodes as "QQ"; only the "Q" before the last
  // character is compared.
  const std::string again = util::Base64UrlEncode(*decoded);
  // Only the last character may differ: its unused bits are read as zero.
  const bool same =
      again.size() == letters.size() &&
      (letters.empty() || again.compare(0, again.size() - 1, letters, 0, letters.size() - 1) == 0);
  if (!same) return Failf("base64url: {} re-encodes as {}", Shown(text), Shown(again));
  return {};
}

}  // namespace veldrin::fuzz
