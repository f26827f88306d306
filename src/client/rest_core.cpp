/*
 * Sends authenticated requests to the API and turns the replies into JSON, raw text or errors. The
 * APIDo functions go through one shared client, where Do and DoRawJSON both end in Send, which
 * checks base URL and login, retries with growing waits and hands a good body to a decoder. DoRaw
 * makes a single attempt and returns body and status as they came. URL and token are read from the
 * process settings at each call, while proxy and TLS choice are fixed when a client is built, so
 * the settings must be resolved before the shared client's first use.
 */
#include "client/rest_core.h"

#include <mutex>

#include "client/guards.h"
#include "net/client_factory.h"
#include "net/http_client.h"
#include "net/proxy_dialer.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "shell/build_info.h"
#include "util/json_fields.h"
#include "util/json_writer.h"
#include "util/strings.h"

namespace veldrin::client {
namespace {

// Counts the first try too: a request that keeps failing is sent four times, with waits of 1, 2
// and 4 seconds between.
constexpr int kMaxAttempts = 4;
constexpr const char* kJSONType = "application/json";

// The server's words reach the terminal: one line, no control sequence, no split character.
std::string QuotedBody(std::string_view body) {
  // The cut comes before the escaping, so the bound applies to the server's bytes and the escaped
  // text can be longer.
  const std::string_view cut = util::CutUtf8(body, kQuotedBodyBytes);
  return util::EscapeServerText(cut) + (cut.size() < body.size() ? "..." : "");
}

// The token goes out twice, and only the cookie form is filtered, because a character such as ";"
// would end the cookie's value.
std::vector<net::HttpHeader> AuthHeaders() {
  const std::string& token = settings::Settings().access_token;
  return {{"Authorization", "Bearer " + token, true},
          {"Cookie", "token=" + SanitizeCookieValue(token), true}};
}

// One byte past the bound tells a reply that is too long from one that just fits.
constexpr size_t kReadReplyBytes = kMaxAPIReplyBytes + 1;

util::Status CheckReplySize(const net::HttpResponse& resp) {
  if (resp.body.size() <= kMaxAPIReplyBytes) return {};
  return util::Failf("read API reply (status {}): the reply is larger than {} MiB", resp.status,
                     kMaxAPIReplyBytes >> 20);
}

// Expects a status of 500 or above; for GET and HEAD it says yes to whatever it is given. A POST
// answered with 500 is not repeated, one answered with 503 is.
bool RetriedStatus(int status, bool idempotent) {
  return idempotent || status == 502 || status == 503 || status == 504;
}

}  // namespace

struct APIClient::Impl {
  APIClientOptions options;
  std::unique_ptr<net::HttpClient> http;
};

APIClient::APIClient(const APIClientOptions& options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  const std::string& p = options.proxy;
  // This block only logs, with the password masked; the setting itself goes to the HTTP client
  // unchanged.
  if (!p.empty()) {
    if (net::IsHTTPProxyURL(p)) {
      settings::Debugf("API client: HTTP proxy {}", net::MaskProxyPassword(p));
    } else if (net::IsSocksProxy(p)) {
      // A malformed address is not dropped here: every dial through it fails, naming it.
      settings::Debugf("API client: SOCKS5 proxy {}", net::MaskProxyPassword(p));
    }
  }
  impl_->http = std::make_unique<net::HttpClient>(net::NewClient({
      .proxy = net::ProxyPolicy::kSetting,
      .proxy_setting = options.proxy,
      .logging = true,
      .timeout = options.timeout,
      .clock = options.clock,
      .user_agent = shell::UserAgent(),
      .skip_tls_verify = options.skip_tls_verify,
      .http1_only = true,
  }));
}

APIClient::~APIClient() = default;

namespace {

// The reply's text as the raw value: trimmed in place and moved, so a large reply is never held
// twice. `checked` is what the check on arrival found, when it ran: a valid text's resume points
// move with it, shifted by the white space trimmed in front.
util::Status KeepRawJSON(std::string& body, util::RawJSON* out,
                         std::optional<util::JSONCheck>& checked) {
  // Either way the text is validated before `out` is touched, so `checked` is never set on invalid
  // JSON.
  if (checked) {
    VELDRIN_TRY(checked->status);
  } else {
    VELDRIN_TRY(util::ValidateJSON(body));
  }
  const std::string_view kept = util::TrimSpace(body);
  // For two spaces, `{"a":1}` and a line feed, start is 2 and kept has 7 bytes: the body is cut to
  // 9 bytes, then loses its first 2. A resume point at offset 5 moves to 3.
  const size_t start = static_cast<size_t>(kept.data() - body.data());
  // The tail goes first, while `start` still counts from the old front. `kept` looks into the body
  // and must not be used after these edits.
  body.resize(start + kept.size());
  body.erase(0, start);
  out->text = std::move(body);
  out->checked = true;
  if (checked) {
    out->resume_points = std::move(checked->resume_points);
    for (auto& point : out->resume_points) point.offset -= start;
  }
  return {};
}

}  // namespace

util::Status APIClient::Do(const util::Context& ctx, const std::string& method,
                           const std::string& path, const JSONBody& body,
                           const ReplyDecoder& decode) const {
  // A null decoder makes Send ignore the body. The adapter below holds `decode` by reference,
  // which works because Send calls it before returning.
  if (!decode) return Send(ctx, method, path, body, nullptr, false);
  return Send(
      ctx, method, path, body,
      [&decode](std::string& text, std::optional<util::JSONCheck>&) { return decode(text); },
      false);
}

// The final true asks for the JSON check on arrival, whose result KeepRawJSON reuses. An empty
// reply body skips the decoder, so the call succeeds and `out` keeps what it held.
util::Status APIClient::DoRawJSON(const util::Context& ctx, const std::string& method,
                                  const std::string& path, const JSONBody& body,
                                  util::RawJSON* out) const {
  return Send(
      ctx, method, path, body,
      [out](std::string& text, std::optional<util::JSONCheck>& checked) {
        return KeepRawJSON(text, out, checked);
      },
      true);
}

util::Status APIClient::Send(const util::Context& ctx, const std::string& method,
                             const std::string& path, const JSONBody& body,
                             const CheckedDecoder& decode, bool check_json) const {
  if (auto st = RequireBaseURL(); !st) return st;
  if (auto st = RequireLogin(); !st) return st;
  const std::string url = settings::Settings().base_url + path;
  // Encoded once and copied into each attempt's request, since the request is moved away when
  // sent. Without a body it stays unset and no Content-Type is added.
  std::optional<std::string> encoded;
  if (body) {
    auto text = util::EncodeJSON(*body);
    if (!text) return util::Wrap(text.error(), "encode request body");
    encoded = std::move(*text);
  }
  const bool idempotent = method == "GET" || method == "HEAD";
  const platform::Clock& clock = *impl_->options.clock;
  // Each failed attempt that may be repeated is recorded here, so when the tries run out the
  // caller gets the latest failure.
  util::Error last;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    if (attempt > 1) {
      // The shift doubles the wait: attempt 2 gives 1 << 0, one second, and attempt 4 gives 1 <<
      // 2, four. An error from the wait ends the call without another try.
      if (auto st = clock.Sleep(std::chrono::seconds(1 << (attempt - 2)), ctx); !st) return st;
    }
    net::HttpRequest req;
    req.method = method;
    req.url = url;
    req.headers = AuthHeaders();
    if (encoded) req.headers.push_back({"Content-Type", kJSONType});
    req.headers.push_back({"Accept", kJSONType});
    req.body = encoded;
    req.max_reply_bytes = kReadReplyBytes;
    req.check_json_on_arrival = check_json;
    auto resp = impl_->http->Do(std::move(req), ctx);
    if (!resp) {
      // A request that cannot be built would fail the same way again, so it is not retried.
      if (resp.error().Is(util::ErrorKind::kInvalidArgument)) {
        return util::Wrap(resp.error(), "build API request");
      }
      // A certificate that is not trusted now is not trusted a second later.
      if (resp.error().Is(util::ErrorKind::kPermissionDenied)) {
        return util::Wrap(resp.error(), "API request");
      }
      last = resp.error().Wrap("API request");
      // Without a reply it is unknown whether the server acted, so only GET and HEAD are repeated;
      // a POST returns its error.
      if (idempotent) continue;
      return util::Fail(last);
    }
    if (resp->body_error) {
      last = resp->body_error->Wrap(fmt::format("read API reply (status {})", resp->status));
      continue;
    }
    if (auto st = CheckReplySize(*resp); !st) return st;
    const int status = resp->status;
    if (status >= 500) {
      // The server's text is quoted only in debug mode; otherwise the message carries just the
      // status.
      const std::string msg =
          settings::Settings().debug
              ? fmt::format("API server error (status {}): {}", status, QuotedBody(resp->body))
              : fmt::format("API server error (status {})", status);
      last = util::Error(msg, util::ErrorKind::kHttp, status);
      if (RetriedStatus(status, idempotent)) continue;
      return util::Fail(last);
    }
    // Retried whatever the method, with the loop's own waits.
    if (status == 429) {
      if (const std::string after = resp->Header("Retry-After"); !after.empty()) {
        settings::Debugf("API rate limit: Retry-After {}", after);
      }
      last = util::Error("API rate limit reached (status 429)", util::ErrorKind::kHttp, status);
      continue;
    }
    // The remaining 4xx statuses are final, and the server's words are part of the error even
    // without debug mode.
    if (status >= 400) {
      return util::Fail(
          util::Error(fmt::format("API error (status {}): {}", status, QuotedBody(resp->body)),
                      util::ErrorKind::kHttp, status));
    }
    if (decode && !resp->body.empty()) {
      if (auto st = decode(resp->body, resp->json_check); !st) {
        return util::Wrap(st.error(), "decode API reply");
      }
    }
    return {};
  }
  return util::Fail(last);
}

// The body is a stream that an attempt consumes, so there is no retry loop. An HTTP error status
// is not a failure here: a 404 comes back as a RawReply for the caller to judge.
util::Result<RawReply> APIClient::DoRaw(const util::Context& ctx, const std::string& method,
                                        const std::string& path, std::istream* body,
                                        const std::string& content_type) const {
  VELDRIN_TRY(RequireBaseURL());
  VELDRIN_TRY(RequireLogin());
  net::HttpRequest req;
  req.method = method;
  req.url = settings::Settings().base_url + path;
  req.headers = AuthHeaders();
  if (!content_type.empty()) req.headers.push_back({"Content-Type", content_type});
  req.body_stream = body;
  req.max_reply_bytes = kReadReplyBytes;
  auto resp = impl_->http->Do(std::move(req), ctx);
  if (!resp) return util::Wrap(resp.error(), "API request");
  if (resp->body_error) {
    return util::Wrap(*resp->body_error, fmt::format("read API reply (status {})", resp->status));
  }
  VELDRIN_TRY(CheckReplySize(*resp));
  return RawReply{std::move(resp->body), resp->status};
}

// Each call builds a separate client, and no login headers are attached here, unlike in
// APIClient's requests.
net::HttpClient NewHTTPClient() {
  return net::NewClient({
      .proxy = net::ProxyPolicy::kSettingElseEnvironment,
      .logging = true,
      .timeout = std::chrono::seconds(10),
      .user_agent = shell::UserAgent(),
  });
}

APIClient& SharedAPIClient() {
  static std::once_flag once;
  static std::unique_ptr<APIClient> client;
  // The first call fixes proxy and TLS choice for the process; later changes to those settings do
  // not reach this client.
  std::call_once(once, [] {
    APIClientOptions options;
    options.proxy = settings::Settings().proxy;
    options.skip_tls_verify = settings::Settings().skip_tls_verify;
    client = std::make_unique<APIClient>(options);
  });
  return *client;
}

util::Status APIDo(const util::Context& ctx, const std::string& method, const std::string& path,
                   const JSONBody& body, const ReplyDecoder& decode) {
  return SharedAPIClient().Do(ctx, method, path, body, decode);
}

util::Status APIDo(const util::Context& ctx, const std::string& method, const std::string& path,
                   const JSONBody& body, util::RawJSON* out) {
  return SharedAPIClient().DoRawJSON(ctx, method, path, body, out);
}

util::Status APIDo(const util::Context& ctx, const std::string& method, const std::string& path,
                   const JSONBody& body, nlohmann::json* out) {
  return APIDo(ctx, method, path, body, JSONDecoder(out));
}

util::Result<RawReply> APIDoRaw(const util::Context& ctx, const std::string& method,
                                const std::string& path, std::istream* body,
                                const std::string& content_type) {
  return SharedAPIClient().DoRaw(ctx, method, path, body, content_type);
}

// The decoder keeps the bare pointer, so `out` must outlive every call of it.
ReplyDecoder JSONDecoder(nlohmann::json* out) {
  return [out](const std::string& body) -> util::Status {
    VELDRIN_TRY_ASSIGN(*out, util::ParseJSON(body));
    return {};
  };
}

util::Result<ApiEnvelope> DecodeEnvelope(std::string_view body) {
  VELDRIN_TRY_ASSIGN(nlohmann::json value, util::ParseJSON(body));
  VELDRIN_TRY(util::RequireObject(value, "reply envelope"));
  ApiEnvelope env;
  VELDRIN_TRY(util::ReadField(value, "code", env.code));
  VELDRIN_TRY(util::ReadField(value, "message", env.message));
  // The contains test matters because operator[] on a mutable object would insert a missing key.
  // Without "data", env.data keeps its initial value.
  if (value.is_object() && value.contains("data")) env.data = value["data"];
  return env;
}

std::string SanitizeCookieValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    // Keeps printable ASCII except the quote, semicolon and backslash; other bytes are dropped,
    // not replaced.
    if (b >= 0x20 && b < 0x7F && c != '"' && c != ';' && c != '\\') out.push_back(c);
  }
  // A space or comma is kept but needs quotes around the value: `a;b c` becomes `"ab c"`, while
  // `a;b` becomes plain `ab`.
  if (!out.empty() && out.find_first_of(" ,") != std::string::npos) return "\"" + out + "\"";
  return out;
}

}  // namespace veldrin::client
