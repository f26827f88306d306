#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "client/rest_core.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::client {

/// Sends one request and prints the platform's whole reply, as it came, through the result
/// printer in the settings' output mode; an error carries `what` in front ("get balance: ...")
/// and prints nothing.
util::Status CallAndPrint(const util::Context& ctx, std::ostream& out, std::ostream& err,
                          const std::string& method, const std::string& path, const JSONBody& body,
                          std::string_view what);

}  // namespace veldrin::client
