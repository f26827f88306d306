#include <string>
#include <tuple>

#include "check_text.h"
#include "checks.h"
#include "util/url.h"

namespace veldrin::fuzz {

using util::Failf;
using util::Status;

namespace {

bool SameUrl(const util::Url& a, const util::Url& b) {
  auto parts = [](const util::Url& u) {
    return std::tie(u.scheme, u.user_info, u.has_user_info, u.host, u.port, u.has_authority,
                    u.opaque, u.path, u.query, u.force_query, u.fragment, u.has_fragment);
  };
  return parts(a) == parts(b);
}

}  // namespace

Status CheckUrl(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const auto url = util::ParseUrl(text);
  if (!url) return {};
  (void)url->HostPort();
  const std::string printed = url->String();
  const auto again = util::ParseUrl(printed);
  if (!again) {
    return Failf("url: {} prints as {}, which does not parse: {}", Shown(text), Shown(printed),
                 again.error().Text());
  }
  if (!SameUrl(*url, *again) || again->String() != printed) {
    return Failf("url: {} prints as {}, which reads as other parts ({})", Shown(text),
                 Shown(printed), Shown(again->String()));
  }
  return {};
}

}  // namespace veldrin::fuzz
