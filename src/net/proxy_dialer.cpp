/*
 * Turns a proxy setting and a host name into a route and opens a TCP socket along it. RouteFor
 * picks ProxyFunc for HTTP settings and NewSocksDialer for SOCKS5 ones, and both paths ask
 * BypassesProxy about the host before they hand out the proxy. DialRoute then lets libcurl connect
 * and pass the proxy's handshake, and takes the socket over before the curl handle goes. The
 * bypass list is looked up again for each host, not stored in the route.
 */
#include "net/proxy_dialer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/crypto.h>

#include <charconv>
#include <mutex>

#include "net/curl_library.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "util/strings.h"
#include "util/url.h"
#include "util/url_decode.h"

namespace veldrin::net {
namespace {

// The scheme prefixes of the two kinds of proxy setting, matched in any letter case. Stripping
// removes them in this order, each from the result of the one before.
constexpr std::string_view kSocksPrefixes[] = {"socks5h://", "socks5://"};
constexpr std::string_view kHTTPPrefixes[] = {"http://", "https://"};

bool StartsWithFold(std::string_view setting, std::string_view prefix) {
  return util::EqualFold(setting.substr(0, prefix.size()), prefix);
}

template <size_t N>
bool StartsWithAnyFold(std::string_view setting, const std::string_view (&prefixes)[N]) {
  for (auto prefix : prefixes) {
    if (StartsWithFold(setting, prefix)) return true;
  }
  return false;
}

template <size_t N>
std::string StripPrefixesFold(std::string_view setting, const std::string_view (&prefixes)[N]) {
  std::string_view rest = setting;
  for (auto prefix : prefixes) {
    if (StartsWithFold(rest, prefix)) rest.remove_prefix(prefix.size());
  }
  return std::string(rest);
}

// Inverse of the bracket handling in SplitHostPort: "::1" becomes "[::1]", so that ":443" can
// follow without being read as part of the address. The host must come without brackets, as a
// second pair would be added.
std::string BracketHost(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]";
  return std::string(host);
}

// Lives on the stack of one DialRoute call, so the handle has to be cleaned up before that call
// returns. While `keep` is still CURL_SOCKET_BAD, CloseSocket closes whatever curl gives it, which
// failed dials rely on.
struct DialState {
  curl_socket_t keep = CURL_SOCKET_BAD;
  const util::Context* ctx = nullptr;
};

// curl closes every socket it opened when the handle goes; the one handed to the caller stays.
int CloseSocket(void* clientp, curl_socket_t fd) {
  const auto* state = static_cast<DialState*>(clientp);
  if (fd != state->keep) {
    [[maybe_unused]] auto closed = platform::UniqueFd(fd).Close();
  }
  return 0;
}

// A non-zero result makes curl_easy_perform stop with CURLE_ABORTED_BY_CALLBACK, which DialRoute
// reports as kCancelled.
int DialProgress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* state = static_cast<DialState*>(clientp);
  return state->ctx->Cancelled() ? 1 : 0;
}

}  // namespace

void InitNetwork() {
  static std::once_flag once;
  std::call_once(once, [] {
    // OpenSSL's own clean-up at exit frees what the process is about to lose anyway, and costs a
    // short command a few percent of its run: the first initialisation, this one, turns it off.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

std::string ProxyRoute::Display() const {
  if (!auth) return url;
  const size_t scheme_end = url.find("://");
  const size_t at = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  std::string user = username;
  if (!password.empty()) user += ":***";
  return url.substr(0, at) + user + "@" + url.substr(at);
}

std::string MaskProxyPassword(std::string_view setting) {
  const size_t scheme_end = setting.find("://");
  const size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const size_t at = setting.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(setting);
  const std::string_view user_part = setting.substr(start, at - start);
  const size_t colon = user_part.find(':');
  if (colon == std::string_view::npos) return std::string(setting);
  return std::string(setting.substr(0, start)) + std::string(user_part.substr(0, colon)) + ":***" +
         std::string(setting.substr(at));
}

bool IsSocksProxy(std::string_view setting) { return StartsWithAnyFold(setting, kSocksPrefixes); }

bool IsHTTPProxyURL(std::string_view setting) { return StartsWithAnyFold(setting, kHTTPPrefixes); }

std::string StripProxyScheme(std::string_view setting) {
  return StripPrefixesFold(setting, kSocksPrefixes);
}

std::string StripHTTPProxyScheme(std::string_view setting) {
  return StripPrefixesFold(setting, kHTTPPrefixes);
}

std::optional<ProxySelector> ProxyFunc(std::string_view setting) {
  auto parsed = util::ParseUrl(setting);
  if (!parsed) return std::nullopt;
  ProxyRoute proxy;
  proxy.url = parsed->scheme + "://" + parsed->HostPort();
  if (parsed->has_user_info) {
    const std::string& info = parsed->user_info;
    // Split first, decode after: an escaped ":" in the user name ("%3A") then does not count as
    // the separator. Without a colon the whole part is the user name and the password stays empty.
    const size_t colon = info.find(':');
    auto user = util::PercentDecode(info.substr(0, colon));
    auto pass = util::PercentDecode(colon == std::string::npos ? "" : info.substr(colon + 1));
    // A user part with broken escapes does not parse as a URL.
    if (!user || !pass) return std::nullopt;
    proxy.auth = true;
    proxy.username = *user;
    proxy.password = *pass;
  }
  return ProxySelector([proxy](std::string_view host) {
    if (BypassesProxy(host)) return ProxyRoute{};
    return proxy;
  });
}

util::Result<SocksDialer> NewSocksDialer(std::string_view setting) {
  const std::string rest = StripProxyScheme(setting);
  SocksDialer dialer;
  std::string address = rest;
  // The user part is taken as it stands, without the percent-decoding that ProxyFunc does. From
  // "bob:a:b@h:1080" come user "bob", password "a:b" and address "h:1080".
  if (const size_t at = rest.rfind('@'); at != std::string::npos) {
    address = rest.substr(at + 1);
    const std::string user_part = rest.substr(0, at);
    const size_t colon = user_part.find(':');
    dialer.proxy_.auth = true;
    dialer.proxy_.username = user_part.substr(0, colon);
    dialer.proxy_.password = colon == std::string::npos ? "" : user_part.substr(colon + 1);
  }
  // Both SOCKS spellings end up as socks5h, with which curl leaves the resolving of the target's
  // name to the proxy.
  dialer.proxy_.url = "socks5h://" + address;
  // An address such as ":1080" splits without an error into an empty host and a port, hence the
  // separate check for the host.
  if (auto hp = SplitHostPort(address); !hp || hp->first.empty()) {
    const util::Error why =
        hp ? util::Error(fmt::format("address {}: missing host", address)) : hp.error();
    dialer.proxy_.fault = why.Wrap("SOCKS5 proxy");
  }
  return dialer;
}

ProxyRoute SocksDialer::Route(std::string_view host) const {
  if (BypassesProxy(host)) return ProxyRoute{};
  return proxy_;
}

util::Result<Connection> SocksDialer::operator()(const util::Context& ctx, std::string_view network,
                                                 std::string_view address) const {
  if (network != "tcp") return util::Failf("dial {} {}: unsupported network", network, address);
  auto hp = SplitHostPort(address);
  if (!hp) return util::Wrap(hp.error(), fmt::format("dial {}", address));
  return DialRoute(Route(hp->first), hp->first, hp->second, ctx);
}

bool BypassesProxy(std::string_view host) {
  if (host.empty()) return false;
  const std::string list = NoProxyList();
  if (list.empty()) return false;
  // The star counts only when it is the whole list; as one entry among others it is compared like
  // a name.
  if (list == "*") return true;
  const std::string h = util::ToLower(host);
  for (const std::string& raw : util::Split(list, ',')) {
    const std::string e = util::ToLower(util::TrimSpace(raw));
    if (e.empty()) continue;
    if (h == e) return true;
    if (e.front() == '.') {
      if (h.size() >= e.size() && h.compare(h.size() - e.size(), e.size(), e) == 0) return true;
      if (h == std::string_view(e).substr(1)) return true;
    }
    // The added dot keeps the match on a label boundary: "example.com" covers "api.example.com"
    // but not "badexample.com".
    const std::string dotted = "." + e;
    if (h.size() >= dotted.size() &&
        h.compare(h.size() - dotted.size(), dotted.size(), dotted) == 0) {
      return true;
    }
  }
  return false;
}

std::string NoProxyList() {
  std::string list = platform::GetEnv("NO_PROXY");
  if (!list.empty()) return list;
  return platform::GetEnv("no_proxy");
}

ProxyRoute RouteFor(std::string_view setting, std::string_view host) {
  if (setting.empty()) return {};
  if (IsHTTPProxyURL(setting)) {
    auto selector = ProxyFunc(setting);
    return selector ? (*selector)(host) : ProxyRoute{};
  }
  if (IsSocksProxy(setting)) {
    auto dialer = NewSocksDialer(setting);
    return dialer ? dialer->Route(host) : ProxyRoute{};
  }
  return {};
}

util::Result<std::pair<std::string, int>> SplitHostPort(std::string_view address) {
  std::string host;
  std::string_view port;
  // For "[::1]:443" `close` is 4: the host is the three characters between the brackets, and the
  // port starts after the colon that must follow.
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    if (close == std::string_view::npos) return util::Failf("address {}: missing ']'", address);
    host = std::string(address.substr(1, close - 1));
    std::string_view rest = address.substr(close + 1);
    if (rest.empty() || rest.front() != ':')
      return util::Failf("address {}: missing port", address);
    port = rest.substr(1);
  } else {
    const size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return util::Failf("address {}: missing port", address);
    host = std::string(address.substr(0, colon));
    // More than one colon without brackets is ambiguous: in "::1:443" the last one would leave
    // "::1" as the host, so the address is refused.
    if (host.find(':') != std::string::npos) {
      return util::Failf("address {}: too many colons", address);
    }
    port = address.substr(colon + 1);
  }
  int value = -1;
  auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first character that does not fit, so `ptr` must have reached the end:
  // "80x" fails on that, "-1" on the range, and a number too large for int sets `ec`. Port 0
  // passes.
  if (port.empty() || ec != std::errc() || ptr != port.data() + port.size() || value < 0 ||
      value > 65535) {
    return util::Failf("address {}: invalid port", address);
  }
  return std::make_pair(host, value);
}

util::Result<Connection> DialRoute(const ProxyRoute& route, std::string_view host, int port,
                                   const util::Context& ctx, util::Duration timeout) {
  const std::string target = BracketHost(host) + ":" + std::to_string(port);
  const std::string via = route.Direct() ? "" : " through " + route.Display();
  if (route.fault) return util::Wrap(*route.fault, fmt::format("dial {}{}", target, via));
  if (StartsWithFold(route.url, "https://")) {
    return util::Failf("dial {}{}: an HTTPS proxy cannot carry a plain connection", target, via);
  }
  InitNetwork();
  CURL* h = curl_easy_init();
  if (h == nullptr) {
    if (auto st = LoadCurlLibrary(); !st) return util::Wrap(st.error(), "dial " + target);
    return util::Failf("dial {}: cannot start the network library", target);
  }
  DialState state;
  state.ctx = &ctx;
  char errbuf[CURL_ERROR_SIZE] = {0};
  const std::string url = "http://" + target + "/";
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  // The shorter of time-out and deadline wins: 30000 ms with 1200 ms left gives 1200. A deadline
  // already past is raised to 1, because curl reads 0 as a request for its own default time-out.
  if (ctx.Deadline()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          *ctx.Deadline() - platform::SystemClock().Now())
                          .count();
    ms = std::min<long long>(ms, std::max<long long>(left, 1));
  }
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // An empty string is not the same as leaving the option out: it turns off the proxies curl would
  // take from the environment, so a direct route stays direct. The empty NOPROXY likewise
  // overrides the environment's list.
  curl_easy_setopt(h, CURLOPT_PROXY, route.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  // Makes an HTTP proxy open a CONNECT tunnel for a plain http URL too; without it the socket
  // would lead to the proxy and not to the target.
  if (!route.Direct() && !IsSocksProxy(route.url)) curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
  if (route.auth) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, route.username.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, route.password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ms));
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &state);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, DialProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    const std::string why = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    curl_easy_cleanup(h);
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
      return util::FailKind(util::ErrorKind::kCancelled, "dial {}{}: context cancelled", target,
                            via);
    }
    const auto kind =
        rc == CURLE_OPERATION_TIMEDOUT ? util::ErrorKind::kTimeout : util::ErrorKind::kIo;
    return util::FailKind(kind, "dial {}{}: {}", target, via, why);
  }
  curl_socket_t sock = CURL_SOCKET_BAD;
  curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &sock);
  // Must be set before the clean-up, which calls CloseSocket for this very descriptor; from there
  // until `conn` takes it over nothing else owns it.
  state.keep = sock;
  curl_easy_cleanup(h);
  if (sock == CURL_SOCKET_BAD) return util::Failf("dial {}{}: no connected socket", target, via);
  Connection conn(sock);
  // curl works on non-blocking sockets; the caller gets an ordinary one.
  const int flags = ::fcntl(conn.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(conn.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return conn;
}

}  // namespace veldrin::net
