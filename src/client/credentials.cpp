#include "client/credentials.h"

namespace veldrin::client {

// The credential store arrives with the network core; until then no stored login is used.
FreshToken EnsureFreshToken(const std::string&) { return {}; }

}  // namespace veldrin::client
