#pragma once

#include <map>
#include <string>
#include <string_view>

#include "client/credentials.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::client {

/// How one kind of token exchange words its errors. The status texts are fmt templates that may
/// name {status}, {url} (the token endpoint) and {body} (the reply's first 4096 bytes, trimmed of
/// white space).
struct TokenExchangeTexts {
  /// The context of an error without a reply.
  std::string_view request;
  /// The context of a reply body that could not be read whole.
  std::string_view read_reply;
  /// The context of a reply that does not decode.
  std::string_view decode_reply;
  /// Status 400; empty: `failed` words it.
  std::string_view rejected;
  /// Status 401 and 403, a kPermissionDenied error.
  std::string_view refused;
  /// Status 500 and above.
  std::string_view server_error;
  /// Any other status but 200.
  std::string_view failed;
  /// A reply without an access token.
  std::string_view no_access_token;
  /// Also decodes token_type, scope and id_token, so that a reply where one of them is not a text
  /// is refused.
  bool check_all_fields = false;
};

/// Posts the grant, with this program's client identifier, as a form to the token endpoint of the
/// base URL, and reads a reply of status 200 into credentials bound to that base URL: expires_at
/// from the clock's wall time and a positive expires_in, else 0. A reply without an access token
/// is a failure: storing an empty token would replace a working login with one that cannot be
/// used. A redirect is not followed (the grant is a secret): it is an error naming the status and
/// the target host.
util::Result<Credentials> ExchangeToken(const net::HttpClient& http, const std::string& base_url,
                                        std::map<std::string, std::string> grant,
                                        const TokenExchangeTexts& texts,
                                        const platform::Clock& clock, const util::Context& ctx);

}  // namespace veldrin::client
