#pragma once

#include <string>

#include "util/error.h"

namespace veldrin::client {

/// The "scope" claim of a token when it is a text, else empty. The signature is not checked.
std::string ClaimScope(const std::string& token);

/// Obtains a scoped agent token when the build offers that login method; `force` skips the cache.
util::Status FetchAgentToken(bool force);

}  // namespace veldrin::client
