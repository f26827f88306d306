#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/command.h"
#include "util/error.h"

namespace veldrin::client {

/// The hidden command's word.
inline constexpr const char* kEndpointConfigWord = "endpoints";
/// The path of the realtime channel named in the document's "wsUrl".
inline constexpr const char* kRealtimePath = "/v1/realtime";

/// The hidden command that prints the client's endpoint configuration as one JSON line for
/// another program: URLs, the access token, proxy, TLS switch and time-outs.
std::unique_ptr<cli::Command> NewEndpointConfigCommand();

/// The document of the current settings.
nlohmann::json EndpointConfigDocument();

/// Checks the base URL and the login, then writes the document compactly, keys sorted, and a
/// line feed; a failed write is the error.
util::Status RunEndpointConfig(std::ostream& out);

}  // namespace veldrin::client
