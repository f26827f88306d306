#include "net/client_factory.h"

#include <memory>

#include "settings/settings.h"

namespace veldrin::net {

HttpClient NewClient(const ClientOptions& options) {
  const std::string setting = options.proxy_setting.value_or(settings::Settings().proxy);
  TransportOptions transport_options;
  transport_options.user_agent = options.user_agent;
  switch (options.proxy) {
    case ProxyPolicy::kSetting:
      transport_options.proxy = setting;
      break;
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
