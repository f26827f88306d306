/*
 * Prepares request paths and bodies: DrivePath settles the root and the leading slash, then leaves
 * the escaping to EscapePathSegments.
 */
#include "resources/rest_call.h"

#include "util/url.h"

namespace veldrin::resources {

ResourceIo IoOf(cli::Command& cmd) { return {&cmd.OutOrStdout(), &cmd.ErrOrStderr()}; }

std::string EscapePathSegments(std::string_view path) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    // For the last part slash is npos, and npos - start still exceeds what is left, so substr
    // takes the rest.
    out += util::PathEscape(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::string DrivePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return "%2F";
  return EscapePathSegments(path);
}

nlohmann::ordered_json SortedObject(const std::map<std::string, nlohmann::ordered_json>& members) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so the map's order carries over.
  for (const auto& [key, value] : members) body[key] = value;
  return body;
}

}  // namespace veldrin::resources
