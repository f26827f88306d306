/*
 * Builds HTTP clients from a set of options and fetches small documents with them. NewClient turns
 * the proxy policy into transport fields, creates the curl transport, optionally wraps it for
 * logging and hands it to the client. FetchDocument uses such a client for one GET and turns
 * everything but a complete 200 reply within the size bound into an error.
 */
#include "net/client_factory.h"

#include <fmt/format.h>

#include <memory>

#include "settings/settings.h"

namespace veldrin::net {

// `options.clock` must not be null: it is dereferenced for the client and for the logging wrapper.
HttpClient NewClient(const ClientOptions& options) {
  const std::string setting = options.proxy_setting.value_or(settings::Settings().proxy);
  TransportOptions transport_options;
  transport_options.user_agent = options.user_agent;
  switch (options.proxy) {
    case ProxyPolicy::kSetting:
      transport_options.proxy = setting;
      break;
    // Both fields are filled and the choice between them is left to the transport.
    case ProxyPolicy::kSettingElseEnvironment:
      transport_options.proxy = setting;
      transport_options.proxy_from_environment = true;
      break;
    case ProxyPolicy::kEnvironment:
      transport_options.proxy_from_environment = true;
      break;
    case ProxyPolicy::kDirect:
      break;
  }
  transport_options.skip_tls_verify = options.skip_tls_verify;
  transport_options.http1_only = options.http1_only;
  transport_options.clock = options.clock;
  std::unique_ptr<Transport> curl = NewCurlTransport(transport_options);
  std::shared_ptr<Transport> transport =
      options.logging ? std::make_shared<LoggingTransport>(std::move(curl), *options.clock)
                      : std::shared_ptr<Transport>(std::move(curl));
  return HttpClient(std::move(transport), options.timeout, *options.clock);
}

}  // namespace veldrin::net

namespace veldrin::net {

util::Result<std::string> FetchDocument(const util::Context& ctx, const DocumentFetch& fetch) {
  HttpRequest request;
  request.method = "GET";
  request.url = fetch.url;
  request.headers.push_back({"Accept", fetch.accept});
  // One byte past the bound tells a reply that is too long from one that just fits.
  request.max_reply_bytes = fetch.max_bytes + 1;
  request.redirect_check = fetch.redirect_check;
  const HttpClient http = NewClient({
      .proxy = ProxyPolicy::kDirect,
      .logging = true,
      .timeout = fetch.timeout,
      .clock = fetch.clock,
      .user_agent = fetch.user_agent,
  });
  VELDRIN_TRY_ASSIGN(HttpResponse response, http.Do(request, ctx));
  // Checked before the body error, so a 404 whose body broke off is still reported as HTTP 404.
  // Other 2xx codes fail here too.
  if (response.status != 200) {
    return util::Fail(util::Error(fmt::format("HTTP {}", response.status), util::ErrorKind::kHttp,
                                  response.status));
  }
  if (response.body_error) return util::Wrap(*response.body_error, "read the " + fetch.what);
  // With the default bound, 1,048,576 bytes pass and 1,048,577, the most the request asks for,
  // fail.
  if (response.body.size() > fetch.max_bytes) {
    return util::Failf("the {} is larger than {} bytes", fetch.what, fetch.max_bytes);
  }
  // The move is explicit because a member of a local is not moved implicitly on return.
  return std::move(response.body);
}

}  // namespace veldrin::net
