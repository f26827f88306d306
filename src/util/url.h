#pragma once

#include <map>
#include <string>
#include <string_view>

#include "util/error.h"

namespace veldrin::util {

/// The parts of a URL text, kept as written (no unescaping):
/// scheme://user@host:port/path?query#frag
struct Url {
  std::string scheme;     // lower-cased
  std::string user_info;  // without the "@"; empty when absent
  bool has_user_info = false;
  std::string host;            // host name or address; an IPv6 literal without its brackets
  std::string port;            // digits, empty when absent
  bool has_authority = false;  // the text had "//" after the scheme
  std::string opaque;          // "scheme:opaque" form without "//"
  std::string path;
  std::string query;  // without "?"
  bool force_query = false;
  std::string fragment;  // without "#"
  bool has_fragment = false;

  /// host[:port], with brackets around an IPv6 literal.
  std::string HostPort() const;
  std::string String() const;
};

/// Parses an absolute or relative URL. Fails on control characters, a missing scheme before ":",
/// a bad port, or an unclosed IPv6 bracket.
Result<Url> ParseUrl(std::string_view text);

/// The URL text with a user name and password (the part before "@" in the authority) shown as
/// "***", so that a URL can be quoted in a message or a debug line.
std::string MaskUserInfo(std::string_view text);

/// True for the host names that reach this machine only, for which plain http is accepted:
/// "localhost", "127.0.0.1" and "::1" (a parsed host, without brackets).
bool IsLoopbackHost(std::string_view host);

/// Escapes a text for use as one path segment: letters, digits, "-_.~" and "$&+:=@" stay, every
/// other byte ("/", "?", ";", ",", space, UTF-8) becomes "%XX" in upper-case hex.
std::string PathEscape(std::string_view segment);
/// Escapes a text for use in a query (spaces become "+").
std::string QueryEscape(std::string_view text);
/// A form or query the way a URL library writes a value map: names in sorted order, each name and
/// value query-escaped, the pairs joined by "&".
std::string EncodeForm(const std::map<std::string, std::string>& values);

}  // namespace veldrin::util
