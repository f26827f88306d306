#include "client/token_claims.h"

namespace veldrin::client {

// Claims and agent tokens arrive with the network core.
std::string ClaimScope(const std::string&) { return ""; }
util::Status FetchAgentToken(bool) { return {}; }

}  // namespace veldrin::client
