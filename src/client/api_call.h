#pragma once

#include <string>
#include <string_view>

#include "util/context.h"
#include "util/error.h"

namespace veldrin::client {

/// The platform's API key endpoint, appended to the API base URL.
inline constexpr const char* kAPIKeyPath = "/v1/cli/api-key";
/// The endpoint cache: VELDRIN_ENDPOINT_CACHE_DIR when set, else this folder under the home
/// folder; its documents are the regular files named "endpoint-*.json".
inline constexpr const char* kEndpointCacheVar = "VELDRIN_ENDPOINT_CACHE_DIR";
inline constexpr const char* kEndpointCacheFolder = ".veldrin/endpoints";
inline constexpr const char* kEndpointCachePrefix = "endpoint-";

/// Trades the signed-in user's access token for a platform API key. The base URL must be https
/// (plain http only for this machine). Nothing is retried or stored.
util::Result<std::string> CallPlatformAPI(const util::Context& ctx, const std::string& base_url,
                                          const std::string& token);

/// "SUCCESS" and "OK" in any letter case, and "0", after trimming white space.
bool IsSuccessCode(std::string_view code);

/// One line of error text from a reply body: "code — message" of either error shape, else the
/// body's words on one line; cut at 500 bytes on a character boundary with a note of the bytes
/// left out, its control characters escaped (see util::EscapeServerText).
std::string FormatAPIError(std::string_view body);

/// A token for a log line: up to 8 characters become as many "*", longer ones keep their first and
/// last 4 characters around "…".
std::string MaskToken(std::string_view token);

/// The endpoint cache folder, empty when the home folder is unknown.
std::string AppFilePath();
/// Removes the cached endpoint documents; never fails visibly.
void ClearEndpointCache();

}  // namespace veldrin::client
