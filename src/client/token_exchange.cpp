/*
 * Sends one OAuth token request and turns the reply into credentials. The caller supplies the
 * grant's fields and the wording of each failure, so different sign-in flows can share the
 * request, the status handling and the decoding. Nothing is stored here: the caller receives the
 * credentials and decides what to do with them.
 */
#include "client/token_exchange.h"

#include <fmt/format.h>

#include "util/json_fields.h"
#include "util/strings.h"
#include "util/url.h"

namespace veldrin::client {
namespace {

constexpr size_t kErrorBodyBytes = 4096;
constexpr size_t kMaxTokenReplyBytes = 1 << 20;

// The wording is known only at run time, hence fmt::runtime. It may leave out any of the three
// named values, but a placeholder with another name makes fmt throw. Braces inside the body are
// harmless, as arguments are not parsed as format text.
std::string Worded(std::string_view text, int status, const std::string& url,
                   const std::string& body) {
  return fmt::format(fmt::runtime(text), fmt::arg("status", status), fmt::arg("url", url),
                     fmt::arg("body", body));
}

int64_t UnixSeconds(const platform::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.WallNow().time_since_epoch())
      .count();
}

}  // namespace

util::Result<Credentials> ExchangeToken(const net::HttpClient& http, const std::string& base_url,
                                        std::map<std::string, std::string> grant,
                                        const TokenExchangeTexts& texts,
                                        const platform::Clock& clock, const util::Context& ctx) {
  const std::string token_url = base_url + kTokenPath;
  // The grant is the function's own copy, and a client_id passed in by the caller is overwritten.
  grant["client_id"] = kOAuthClientID;
  net::HttpRequest req;
  req.method = "POST";
  req.url = token_url;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                 {"Accept", "application/json"}};
  req.body = util::EncodeForm(grant);
  req.max_reply_bytes = kMaxTokenReplyBytes;
  // The form carries the grant, so it is not sent on to another address. A 302 therefore arrives
  // here as a plain status and ends in the general failure text.
  req.follow_redirects = false;
  auto resp = http.Do(std::move(req), ctx);
  if (!resp) return util::Wrap(resp.error(), std::string(texts.request));

  if (const int status = resp->status; status != 200) {
    // The server's words reach the terminal: one line, no control sequence, no split character.
    const std::string body =
        util::EscapeServerText(util::TrimSpace(util::CutUtf8(resp->body, kErrorBodyBytes)));
    // Only callers that supply a text for it get the special 400 message; for others a 400 falls
    // through to the general one.
    if (status == 400 && !texts.rejected.empty()) {
      return util::Fail(util::Error(Worded(texts.rejected, status, token_url, body)));
    }
    // The error kind lets callers tell a refusal from other failures without comparing texts.
    if (status == 401 || status == 403) {
      return util::Fail(util::Error(Worded(texts.refused, status, token_url, body),
                                    util::ErrorKind::kPermissionDenied));
    }
    if (status >= 500) {
      return util::Fail(util::Error(Worded(texts.server_error, status, token_url, body)));
    }
    return util::Fail(util::Error(Worded(texts.failed, status, token_url, body)));
  }

  const std::string decode(texts.decode_reply);
  // Checked only after the status, so an error status with a broken body still gets its own
  // message.
  if (resp->body_error) return util::Wrap(*resp->body_error, std::string(texts.read_reply));
  auto value = util::ParseFirstJSONValue(resp->body);
  if (!value) return util::Wrap(value.error(), decode);
  std::string access;
  std::string refresh;
  int64_t expires_in = 0;
  for (auto st :
       {util::RequireObject(*value, "token reply"), util::ReadField(*value, "access_token", access),
        util::ReadField(*value, "refresh_token", refresh),
        util::ReadField(*value, "expires_in", expires_in)}) {
    if (!st) return util::Wrap(st.error(), decode);
  }
  // The values are discarded; the reads serve only to reject a reply in which one of these fields
  // cannot be read as text.
  if (texts.check_all_fields) {
    std::string ignored;
    for (const char* name : {"token_type", "scope", "id_token"}) {
      if (auto st = util::ReadField(*value, name, ignored); !st)
        return util::Wrap(st.error(), decode);
    }
  }
  // A 200 reply can decode well and still leave the token empty, which would otherwise pass for a
  // successful sign-in.
  if (access.empty()) {
    return util::Fail(util::Error(Worded(texts.no_access_token, 200, token_url, "")));
  }
  Credentials creds;
  creds.access_token = std::move(access);
  creds.refresh_token = std::move(refresh);
  // The lifetime becomes an absolute Unix time, counted from when the reply was handled: 3600 at
  // time 1000 gives 4600. A lifetime of zero or less is stored as 0, not as a moment already past.
  creds.expires_at = expires_in > 0 ? UnixSeconds(clock) + expires_in : 0;
  creds.base_url = base_url;
  return creds;
}

}  // namespace veldrin::client
