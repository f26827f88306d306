#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::net {

/// How one connection reaches its target: directly, or through an HTTP(S) or SOCKS5 proxy. The
/// proxy URL never carries the credentials; they travel apart so that ":" and "@" survive.
struct ProxyRoute {
  std::string
      url;  // "http://host:port", "https://host:port" or "socks5h://host:port"; empty: direct
  bool auth = false;
  std::string username;
  std::string password;
  /// Set when the proxy's address is unusable: every connection along the route fails with it,
  /// so that a mistyped setting never sends traffic past the proxy the user chose.
  std::optional<util::Error> fault;

  bool Direct() const { return url.empty(); }
  /// The proxy for a log line: its URL with the user name, and asterisks for the password.
  std::string Display() const;
};

/// True when the setting names a SOCKS5 proxy ("socks5://" or "socks5h://", any letter case).
bool IsSocksProxy(std::string_view setting);
/// True when the setting is an HTTP proxy URL ("http://" or "https://", any letter case).
bool IsHTTPProxyURL(std::string_view setting);
/// The setting without its SOCKS scheme prefix, in any letter case.
std::string StripProxyScheme(std::string_view setting);
/// The setting without its HTTP or HTTPS scheme prefix, in any letter case.
std::string StripHTTPProxyScheme(std::string_view setting);

/// The setting for a log line: a password in its user part becomes "***".
std::string MaskProxyPassword(std::string_view setting);

/// Chooses the route of one request from its host name (without the port).
using ProxySelector = std::function<ProxyRoute(std::string_view host)>;

/// The per-request selector of an HTTP proxy setting: the proxy, or direct for a host on the
/// bypass list. None when the setting does not parse as a URL.
std::optional<ProxySelector> ProxyFunc(std::string_view setting);

/// A connected socket, owned by the caller.
using Connection = platform::UniqueFd;

/// Opens TCP connections through a SOCKS5 proxy, with user name and password when the setting
/// has a user part; hosts on the bypass list are dialled directly.
class SocksDialer {
 public:
  /// The route of a connection to the host.
  ProxyRoute Route(std::string_view host) const;
  /// Connects to `address` ("host:port"); `network` must be "tcp".
  util::Result<Connection> operator()(const util::Context& ctx, std::string_view network,
                                      std::string_view address) const;

  const std::string& ProxyAddress() const { return proxy_.url; }

 private:
  friend util::Result<SocksDialer> NewSocksDialer(std::string_view setting);
  ProxyRoute proxy_;
};

/// The SOCKS5 dialer of a setting: the user part is what comes before the last "@", split at
/// its first ":" into user name and password. The proxy's address is not checked here: one
/// without a host or a port fails each connection made through the dialer, with its route's
/// `fault`, while hosts on the bypass list are still dialled directly.
util::Result<SocksDialer> NewSocksDialer(std::string_view setting);

/// True when the host is to be reached directly, by the bypass list of the environment.
bool BypassesProxy(std::string_view host);
/// The bypass list: NO_PROXY when it is not empty, else no_proxy.
std::string NoProxyList();

/// The route for a host under a proxy setting, in the order the HTTP clients use: an HTTP proxy
/// URL, else a SOCKS5 setting (direct when its dialer cannot be made; a faulty route when its
/// address is unusable), else direct.
ProxyRoute RouteFor(std::string_view setting, std::string_view host);

/// Opens a TCP connection to host:port along the route (direct, HTTP CONNECT or SOCKS5) and
/// hands back the connected socket, for protocols that run their own bytes over it (WebSocket,
/// SSH). An HTTPS proxy cannot hand back a plain socket and is refused, and so is a route with a
/// fault.
util::Result<Connection> DialRoute(const ProxyRoute& route, std::string_view host, int port,
                                   const util::Context& ctx,
                                   util::Duration timeout = std::chrono::seconds(30));

/// Prepares the network library once per process; safe from several threads at once.
void InitNetwork();

/// Splits "host:port" (with brackets around an IPv6 host) into its parts.
util::Result<std::pair<std::string, int>> SplitHostPort(std::string_view address);

}  // namespace veldrin::net
