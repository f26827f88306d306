/*
 * Follows redirects on top of a Transport, and supplies the request helpers, the debug-logging
 * wrapper and the choice of a proxy from the environment. HttpClient::Do works on its own copy of
 * the request: it sends it, and for each redirect checks the target, then adapts method, body,
 * headers and URL before sending again. LoggingTransport fits between client and transport because
 * it has the same interface. ContentLength moves a body stream and puts it back, so it can be
 * asked before the body is sent.
 */
#include "net/http_client.h"

#include <fmt/format.h>

#include "platform/env.h"
#include "settings/log.h"
#include "util/strings.h"
#include "util/url.h"

namespace veldrin::net {
namespace {

// The first request is not counted, so one call makes at most 11 exchanges.
constexpr int kMaxRedirects = 10;

std::string DefaultPort(const util::Url& u) {
  if (!u.port.empty()) return u.port;
  return u.scheme == "https" ? "443" : "80";
}

std::string Origin(const util::Url& u) {
  return u.scheme + "://" + util::ToLower(u.host) + ":" + DefaultPort(u);
}

util::Result<std::string> ResolveReference(const util::Url& base, const std::string& ref) {
  VELDRIN_TRY_ASSIGN(const util::Url r, util::ParseUrl(ref));
  if (!r.scheme.empty()) return ref;
  const std::string authority = base.scheme + "://" + base.HostPort();
  if (ref.rfind("//", 0) == 0) return base.scheme + ":" + ref;
  if (!ref.empty() && ref.front() == '/') return authority + ref;
  std::string path = base.path.empty() ? "/" : base.path;
  if (!ref.empty() && ref.front() == '?') return authority + path + ref;
  return authority + path.substr(0, path.rfind('/') + 1) + ref;
}

}  // namespace

// Counts from the stream's current position: at byte 20 of 100 the result is 80. No body gives 0;
// a stream that cannot seek gives none.
std::optional<int64_t> HttpRequest::ContentLength() const {
  if (body) return static_cast<int64_t>(body->size());
  if (body_stream == nullptr) return 0;
  const auto here = body_stream->tellg();
  if (here < 0) return std::nullopt;
  body_stream->seekg(0, std::ios::end);
  const auto end = body_stream->tellg();
  body_stream->seekg(here);
  // A failed seek leaves error flags that would make later reads fail, so they are cleared before
  // going back to the start position.
  if (end < 0 || !*body_stream) {
    body_stream->clear();
    body_stream->seekg(here);
    return std::nullopt;
  }
  return static_cast<int64_t>(end - here);
}

std::string HttpRequest::ShownUrl() const {
  if (!secret_query) return url;
  const size_t query = url.find('?');
  return query == std::string::npos ? url : url.substr(0, query) + "?…";
}

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& h : headers) {
    if (util::EqualFold(h.name, name)) return h.value;
  }
  return "";
}

util::Result<HttpResponse> LoggingTransport::RoundTrip(const HttpRequest& request,
                                                       const util::Context& ctx) {
  // With the debug log off, the stream is not probed for its length and no URL is formatted.
  if (!settings::DebugEnabled()) return base->RoundTrip(request, ctx);
  const auto length = request.ContentLength();
  if (length && *length > 0) {
    settings::Debugf("HTTP {} {} ({} bytes)", request.method,
                     util::MaskUserInfo(request.ShownUrl()), *length);
  } else {
    settings::Debugf("HTTP {} {}", request.method, util::MaskUserInfo(request.ShownUrl()));
  }
  const auto start = clock_.Now();
  auto result = base->RoundTrip(request, ctx);
  const double seconds =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.Now() - start).count()) /
      1e9;
  if (!result) {
    settings::Debugf("HTTP error: {} ({:.3f}s)", result.error(), seconds);
  } else {
    settings::Debugf("HTTP {} in {:.3f}s: {} {}", result->status, seconds, request.method,
                     util::MaskUserInfo(request.ShownUrl()));
  }
  return result;
}

// The clock is held by reference and must outlive the client.
HttpClient::HttpClient(std::shared_ptr<Transport> transport, util::Duration timeout,
                       const platform::Clock& clock)
    : transport_(std::move(transport)), timeout_(timeout), clock_(clock) {}

util::Result<HttpResponse> HttpClient::Do(HttpRequest request, const util::Context& ctx) const {
  // The deadline is set once, so the time-out covers the whole chain of redirects and not each
  // hop. A time-out of zero adds none to the context's own.
  const util::Context c = timeout_.count() > 0 ? ctx.WithDeadline(clock_.Now() + timeout_) : ctx;
  for (int redirects = 0;; ++redirects) {
    auto response = transport_->RoundTrip(request, c);
    if (!response) return response;
    const int status = response->status;
    const bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const std::string location = response->Header("Location");
    // A redirect status without a Location goes to the caller as an ordinary reply.
    if (!redirect || location.empty()) return response;
    if (redirects == kMaxRedirects) {
      return util::Failf("{} \"{}\": stopped after {} redirects", request.method,
                         request.ShownUrl(), kMaxRedirects);
    }
    VELDRIN_TRY_ASSIGN(const util::Url from, util::ParseUrl(request.url));
    auto next = ResolveReference(from, location);
    if (!next)
      return util::Wrap(next.error(),
                        fmt::format("{} \"{}\": redirect", request.method, request.ShownUrl()));
    auto to = util::ParseUrl(*next);
    if (!to || (to->scheme != "http" && to->scheme != "https")) {
      return util::Failf("{} \"{}\": redirect to an unsupported URL", request.method,
                         request.ShownUrl());
    }
    // The target comes from the server: only its host is named, with its controls escaped.
    const std::string target_host = util::EscapeControls(to->host, {.quotes = true});
    if (!request.follow_redirects) {
      return util::Failf(
          "{} \"{}\": the server redirects (status {}) to host \"{}\"; a request that carries a "
          "secret follows no redirect",
          request.method, request.ShownUrl(), status, target_host);
    }
    if (from.scheme == "https" && to->scheme != "https") {
      return util::Failf(
          "{} \"{}\": refusing the redirect (status {}) from https to plain http "
          "at host \"{}\"",
          request.method, request.ShownUrl(), status, target_host);
    }
    // Asked only after the built-in rules have passed, so the callback can narrow them but not
    // lift them.
    if (request.redirect_check) {
      if (auto st = request.redirect_check(*to); !st) {
        return util::Wrap(st.error(), fmt::format("{} \"{}\": redirect (status {})", request.method,
                                                  request.ShownUrl(), status));
      }
    }
    if (status == 307 || status == 308) {
      if (request.body_stream != nullptr) {
        // Sending the body can leave the stream in a failed state at its end, and seekg does
        // nothing until that is cleared. If the stream cannot go back, the caller gets the
        // redirect reply itself.
        request.body_stream->clear();
        if (!request.body_stream->seekg(0)) return response;  // the body cannot be sent again
      }
    } else if (request.method != "GET" && request.method != "HEAD") {
      request.method = "GET";
      request.body.reset();
      request.body_stream = nullptr;
      // These two headers describe the body that was just dropped.
      std::erase_if(request.headers, [](const HttpHeader& h) {
        return util::EqualFold(h.name, "Content-Type") || util::EqualFold(h.name, "Content-Length");
      });
    }
    // Compares with the previous hop, not the first URL. Headers removed here stay removed, even
    // if a later redirect returns to the first origin.
    if (Origin(from) != Origin(*to)) {
      std::erase_if(request.headers, [](const HttpHeader& h) { return h.credential; });
    }
    request.url = *next;
  }
}

// Chooses by the scheme of the URL, the upper-case name first; an empty variable counts as unset.
// A URL that does not parse, or has another scheme, gets no proxy.
std::string EnvironmentProxyFor(std::string_view url) {
  auto u = util::ParseUrl(url);
  if (!u) return "";
  std::string proxy;
  if (u->scheme == "https") {
    proxy = platform::GetEnv("HTTPS_PROXY");
    if (proxy.empty()) proxy = platform::GetEnv("https_proxy");
  } else if (u->scheme == "http") {
    proxy = platform::GetEnv("HTTP_PROXY");
    if (proxy.empty()) proxy = platform::GetEnv("http_proxy");
  }
  if (!proxy.empty() && proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return proxy;
}

}  // namespace veldrin::net
