#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "platform/clock.h"
#include "util/duration.h"

namespace veldrin::net {

/// Which proxy a client's requests go through.
enum class ProxyPolicy {
  /// The proxy setting (an HTTP URL or a SOCKS5 form); direct without one, or with one of neither
  /// form.
  kSetting,
  /// The proxy setting; without a usable one, the proxy the environment names for each request's
  /// URL (see EnvironmentProxyFor), unless the host is on the bypass list.
  kSettingElseEnvironment,
  /// Only the environment's proxy, whatever the setting.
  kEnvironment,
  /// No proxy at all.
  kDirect,
};

/// What a client is made with; each caller names the options it relies on.
struct ClientOptions {
  ProxyPolicy proxy = ProxyPolicy::kDirect;
  /// The setting the policy applies; none: the settings' proxy, which settings resolution fills
  /// once per process (no client resolves it again).
  std::optional<std::string> proxy_setting;
  /// A debug line before and after every exchange (see LoggingTransport).
  bool logging = false;
  /// The overall limit of one request: connecting, redirects and reading the reply.
  util::Duration timeout = std::chrono::seconds(10);
  /// Time for the transport, the log lines and the limit.
  const platform::Clock* clock = &platform::SystemClock();
  /// The User-Agent header of every request ("veldrin/<version>").
  std::string user_agent;
  bool skip_tls_verify = false;
  bool http1_only = false;
};

/// A client over the curl transport with the options.
HttpClient NewClient(const ClientOptions& options);

/// One GET of a small document.
struct DocumentFetch {
  std::string url;
  std::string accept = "application/json";
  /// The most of the body that is accepted.
  size_t max_bytes = size_t{1024} * 1024;
  util::Duration timeout = std::chrono::seconds(8);
  const platform::Clock* clock = &platform::SystemClock();
  std::string user_agent;
  /// What the document is, for the errors ("registry reply").
  std::string what = "reply";
  /// Checks every redirect target before it is followed; none follows every redirect the client
  /// allows.
  std::function<util::Status(const util::Url& target)> redirect_check;
};

/// The body of a 200 reply, fetched with a client of its own: no proxy of the settings or the
/// environment, debug lines, the overall time-out. Another status is the error "HTTP <status>"
/// (kHttp); a body larger than `max_bytes`, or one not read whole, is an error naming `what`.
util::Result<std::string> FetchDocument(const util::Context& ctx, const DocumentFetch& fetch);

}  // namespace veldrin::net
