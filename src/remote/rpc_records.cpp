#include "remote/rpc_records.h"

namespace veldrin::remote {

std::string EncodeRPCRequest(const RPCRequest&) { return ""; }
std::string EncodeRPCNotification(const RPCNotification&) { return ""; }
std::string EncodeRPCMessage(const RPCMessage&) { return ""; }
util::Result<RPCMessage> DecodeRPCMessage(std::string_view) {
  return util::Failf("not available yet");
}

}  // namespace veldrin::remote
