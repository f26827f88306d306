#pragma once

#include <string>

namespace veldrin::client {

struct FreshToken {
  std::string token;
  bool ok = false;
};

/// The stored access token for the base URL, refreshed first when it expires within 60 seconds.
/// Never fails: no usable login gives an empty token and ok false.
FreshToken EnsureFreshToken(const std::string& base_url);

}  // namespace veldrin::client
