#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "client/rest_core.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::resources {

using cli::NewSubcommand;

/// Where a drive or page command writes: its result, then progress and notices.
struct ResourceIo {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
};

/// The command's own streams.
ResourceIo IoOf(cli::Command& cmd);

/// A drive path as it goes into a request path: one leading "/" dropped, the root ("" or "/") as
/// "%2F", every other part escaped as one path segment with the "/" between the parts kept.
std::string DrivePath(std::string_view path);
/// Splits at every "/", escapes each part as a path segment and joins them again; empty parts
/// stay empty.
std::string EscapePathSegments(std::string_view path);

/// A generic request body, its members in byte order of the keys.
nlohmann::ordered_json SortedObject(const std::map<std::string, nlohmann::ordered_json>& members);

}  // namespace veldrin::resources
