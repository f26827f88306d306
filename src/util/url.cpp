#include "util/url.h"

#include "util/strings.h"

namespace veldrin::util {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// Inside one path segment these sub-delimiters mean nothing to the path and stay as they are.
bool IsSegmentSafe(char c) {
  return c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
}

std::string Escape(std::string_view text, bool query) {
  std::string out;
  for (char c : text) {
    if (IsUnreserved(c) || (!query && IsSegmentSafe(c))) {
      out.push_back(c);
    } else if (query && c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      AppendHex(out, static_cast<unsigned char>(c), HexCase::kUpper);
    }
  }
  return out;
}

// `also_refused` holds what the host's form cannot print back: a colon without brackets reads
// as a port or an IPv6 literal, a "[" within brackets as an unclosed literal.
Status CheckHostCharacters(std::string_view host, std::string_view also_refused) {
  for (char c : host) {
    if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
        c == '\\' || c == '^' || c == '`' || also_refused.find(c) != std::string_view::npos) {
      return Failf("invalid character \"{}\" in host name", std::string(1, c));
    }
  }
  return {};
}

Status ParseAuthority(std::string_view authority, Url& url) {
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.user_info = std::string(authority.substr(0, at));
    url.has_user_info = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view port_part;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return Failf("missing ']' in host");
    url.host = std::string(authority.substr(1, close - 1));
    if (auto st = CheckHostCharacters(url.host, "["); !st) return st;
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return Failf("invalid port \"{}\" after host", std::string(rest));
      port_part = rest.substr(1);
      url.port = std::string(port_part);
    }
  } else {
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      port_part = authority.substr(colon + 1);
      url.port = std::string(port_part);
      authority = authority.substr(0, colon);
    }
    if (auto st = CheckHostCharacters(authority, ":"); !st) return st;
    url.host = std::string(authority);
  }
  for (char c : port_part) {
    if (!IsDigit(c)) return Failf("invalid port \":{}\" after host", std::string(port_part));
  }
  return {};
}

}  // namespace

std::string Url::HostPort() const {
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!port.empty()) out += ":" + port;
  return out;
}

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (has_authority || !host.empty() || has_user_info) {
      out += "//";
      if (has_user_info) out += user_info + "@";
      out += HostPort();
    }
    if (!path.empty() && path.front() != '/' && (has_authority || !host.empty())) out += "/";
    out += path;
  }
  if (force_query || !query.empty()) out += "?" + query;
  if (has_fragment) out += "#" + fragment;
  return out;
}

Result<Url> ParseUrl(std::string_view text) {
  const std::string original(text);
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Failf("parse \"{}\": invalid control character in URL", original);
    }
  }
  Url url;
  if (const size_t hash = text.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(text.substr(hash + 1));
    url.has_fragment = true;
    text = text.substr(0, hash);
  }
  // The scheme: letters first, then letters, digits, "+", "-" or ".", up to the first ":".
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsAlpha(c)) continue;
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Failf("parse \"{}\": missing protocol scheme", original);
      url.scheme = ToLower(text.substr(0, i));
      text.remove_prefix(i + 1);
    }
    break;
  }
  if (const size_t q = text.find('?'); q != std::string_view::npos) {
    url.query = std::string(text.substr(q + 1));
    url.force_query = url.query.empty();
    text = text.substr(0, q);
  }
  if (!url.scheme.empty() && !text.empty() && text.front() != '/') {
    url.opaque = std::string(text);
    return url;
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    url.has_authority = true;
    const size_t slash = text.find('/');
    std::string_view authority = text.substr(0, slash);
    if (auto st = ParseAuthority(authority, url); !st) {
      return Fail(Error(st.error().Text()).Wrap(fmt::format("parse \"{}\"", original)));
    }
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  } else if (url.scheme.empty()) {
    const size_t colon = text.find(':');
    const size_t slash = text.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return Failf("parse \"{}\": first path segment in URL cannot contain colon", original);
    }
  }
  url.path = std::string(text);
  return url;
}

std::string MaskUserInfo(std::string_view text) {
  const size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::string(text);
  const size_t start = scheme_end + 3;
  const size_t end = text.find_first_of("/?#", start);
  const std::string_view authority =
      text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, start)) + "***" + std::string(text.substr(start + at));
}

bool IsLoopbackHost(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

std::string PathEscape(std::string_view segment) { return Escape(segment, false); }
std::string QueryEscape(std::string_view text) { return Escape(text, true); }

std::string EncodeForm(const std::map<std::string, std::string>& values) {
  std::string out;
  for (const auto& [name, value] : values) {
    if (!out.empty()) out += '&';
    out += QueryEscape(name) + "=" + QueryEscape(value);
  }
  return out;
}

}  // namespace veldrin::util
