#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"
#include "util/json_reindenter.h"
#include "util/url.h"

namespace veldrin::net {

struct HttpHeader {
  std::string name;
  std::string value;
  /// Carries a credential (authorization, cookie): never sent on after a redirect to another
  /// origin.
  bool credential = false;
};

struct HttpResponse;

/// One HTTP request. The URL is sent as written: its escapes stay as they are.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  /// The whole body, when there is one.
  std::optional<std::string> body;
  /// Or a body read from a stream (not owned); its length is sent when the stream can tell it.
  std::istream* body_stream = nullptr;
  /// The reply body is cut at this many bytes, without an error.
  size_t max_reply_bytes = size_t{64} * 1024 * 1024;
  /// A large body announced by its length is checked to be one JSON value while it arrives (see
  /// `HttpResponse::json_check`).
  bool check_json_on_arrival = false;
  /// False for a request that carries a secret in its body (a token grant, a revocation): a
  /// redirect would post the secret again to wherever the reply points, so a 3xx with a Location
  /// is an error naming the status and the target host.
  bool follow_redirects = true;
  /// The URL's query is a secret (a presigned URL's signature): errors and debug lines show this
  /// request's URL, and every redirect target's, as "path?…".
  bool secret_query = false;
  /// Takes the reply body piece by piece as it arrives, in place of `body` and without its bound,
  /// with the reply's status and headers so far (a redirect's body comes too); its error stops the
  /// transfer and becomes the request's error.
  std::function<util::Status(const HttpResponse& head, std::string_view piece)> body_sink;
  /// Asked about each redirect target before it is followed; its error ends the request.
  std::function<util::Status(const util::Url& target)> redirect_check;

  bool HasBody() const { return body.has_value() || body_stream != nullptr; }
  /// The body's length in bytes when known in advance, else none.
  std::optional<int64_t> ContentLength() const;
  /// The URL as errors and debug lines name it: as written, or with a secret query cut off.
  std::string ShownUrl() const;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;
  std::string body;
  /// The reply arrived, but its body could not be read whole; `body` holds what came.
  std::optional<util::Error> body_error;
  /// With `check_json_on_arrival`, for the body of a 2xx reply that came whole as announced: what
  /// `util::ValidateJSON` says of it, with the text's resume points. Absent when the body was not
  /// checked on its way.
  std::optional<util::JSONCheck> json_check;

  /// The first value of the header, compared without letter case; empty when absent.
  std::string Header(std::string_view name) const;
};

/// Performs one exchange; redirects are the client's business.
class Transport {
 public:
  virtual ~Transport() = default;
  /// The reply, or an error when no reply arrived (connection, TLS, time-out, cancellation).
  /// A request that cannot be formed fails with kInvalidArgument; a server certificate that is
  /// not trusted, or a CA file that cannot be loaded, with kPermissionDenied.
  virtual util::Result<HttpResponse> RoundTrip(const HttpRequest& request,
                                               const util::Context& ctx) = 0;
};

struct TransportOptions {
  /// The User-Agent header of every request ("veldrin/<version>").
  std::string user_agent;
  /// The proxy setting (HTTP URL or SOCKS5 form); empty for none.
  std::string proxy;
  /// With an empty `proxy`, take the proxy from the usual environment variables, as the
  /// platform's default transport does.
  bool proxy_from_environment = false;
  bool skip_tls_verify = false;
  bool http1_only = false;
  /// Idle connections kept for reuse, and how long one may stay idle.
  long max_idle_connections = 100;
  util::Duration idle_timeout = std::chrono::seconds(90);
  util::Duration connect_timeout = std::chrono::seconds(30);
  const platform::Clock* clock = &platform::SystemClock();
};

/// The transport on the network library. Every HTTPS connection also trusts the CA file named
/// by VELDRIN_CA_FILE, when set.
std::unique_ptr<Transport> NewCurlTransport(const TransportOptions& options);

/// Wraps a transport and writes a debug line before and after every exchange when the debug log
/// is on: method, URL (and the body's length), then status or error and the elapsed seconds.
/// Headers and bodies never reach the log.
class LoggingTransport final : public Transport {
 public:
  explicit LoggingTransport(std::unique_ptr<Transport> wrapped,
                            const platform::Clock& clock = platform::SystemClock())
      : base(std::move(wrapped)), clock_(clock) {}
  util::Result<HttpResponse> RoundTrip(const HttpRequest& request,
                                       const util::Context& ctx) override;

  std::unique_ptr<Transport> base;

 private:
  const platform::Clock& clock_;
};

/// An HTTP client: a transport, an overall time-out per request and the redirect rules (at most
/// 10; 301/302/303 turn into a GET without body, 307/308 keep method and body; credential headers
/// are dropped once a redirect leaves the request's origin; none goes from https to plain http).
class HttpClient {
 public:
  HttpClient(std::shared_ptr<Transport> transport, util::Duration timeout,
             const platform::Clock& clock = platform::SystemClock());

  util::Result<HttpResponse> Do(HttpRequest request, const util::Context& ctx) const;

  Transport& transport() const { return *transport_; }

 private:
  std::shared_ptr<Transport> transport_;
  util::Duration timeout_;
  const platform::Clock& clock_;
};

/// The proxy setting the platform's default transport takes from the environment for a URL:
/// HTTPS_PROXY/https_proxy for https, HTTP_PROXY/http_proxy for http (bypass: NO_PROXY).
std::string EnvironmentProxyFor(std::string_view url);

}  // namespace veldrin::net
