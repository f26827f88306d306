#include <string_view>

#include "check_text.h"
#include "checks.h"
#include "remote/rpc_records.h"

namespace veldrin::fuzz {

util::Status CheckInstanceRPC(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const auto message = remote::DecodeRPCMessage(text);
  if (!message) return {};
  // What is written from a decoded message decodes to the same message.
  const auto encoded = remote::EncodeRPCMessage(*message);
  // The writer refuses only what nests deeper than it goes; a decoded message has no other
  // value it cannot write.
  if (!encoded) return {};
  const std::string& written = *encoded;
  const auto back = remote::DecodeRPCMessage(written);
  if (!back) {
    return util::Failf("instance message: {} written as {} does not read: {}", Shown(text),
                       Shown(written), back.error().Text());
  }
  // A "jsonrpc" member written empty reads back empty; a missing one reads as empty too.
  if (*back != *message) {
    return util::Failf("instance message: {} written as {} reads back differently", Shown(text),
                       Shown(written));
  }
  return {};
}

}  // namespace veldrin::fuzz
