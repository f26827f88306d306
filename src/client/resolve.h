#pragma once

#include <string>

#include "cli/command.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::client {

/// The API base URL when neither a flag, VELDRIN_BASE_URL nor the site gives one.
inline constexpr const char* kDefaultBaseURL = "https://api.sg.openveld.com";
/// The web console URL when neither VELDRIN_WEB_URL nor the site gives one.
inline constexpr const char* kDefaultWebURL = "https://app.sg.openveld.com";

/// Long names of the root's persistent flags that the settings read.
inline constexpr const char* kBaseURLFlag = "base-url";
inline constexpr const char* kIdleTimeoutFlag = "idle-timeout";
inline constexpr const char* kInsecureFlag = "insecure";
inline constexpr const char* kCompatFlag = "compat";

/// Fills the process settings from the root's parsed flags, the environment, the active site and
/// the stored login. An invalid base URL ends the process with status 2. A request for an agent
/// token runs under `ctx`.
void ResolveSettings(const util::Context& ctx, cli::Command& root);

/// The resolution itself; an invalid base URL is returned instead of ending the process.
util::Status ResolveSettingsChecked(const util::Context& ctx, cli::Command& root);

/// The client-side wait limit: `timeout` when positive, 30 minutes otherwise.
util::Duration ClientTimeout(util::Duration timeout);

/// Accepts https with any host, and http only with localhost, 127.0.0.1 or ::1; never a URL with
/// user information (the refusal masks it).
util::Status ValidateBaseURL(const std::string& text);

/// The web console's base URL.
std::string WebURL();

/// A ws/wss URL on the API host with the given path, empty when the base URL does not parse.
std::string WebsocketURL(const std::string& path);

}  // namespace veldrin::client
