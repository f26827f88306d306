#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace veldrin::remote {

/// The JSON-RPC 2.0 records of the instance channel, written as plain text messages.

inline constexpr const char* kJSONRPCVersion = "2.0";

struct RPCError {
  int64_t code = 0;
  std::string message;
  std::optional<nlohmann::ordered_json> data;  // omitted when absent

  bool operator==(const RPCError&) const = default;
};

/// Every member is always written; absent params are written as null.
struct RPCRequest {
  std::string jsonrpc = kJSONRPCVersion;
  int64_t id = 0;
  std::string method;
  nlohmann::ordered_json params;
};

struct RPCNotification {
  std::string jsonrpc = kJSONRPCVersion;
  std::string method;
  std::optional<nlohmann::ordered_json> params;  // omitted when absent
};

/// Any message of the channel. On reading, a missing or null `id` is absent, a missing `method`
/// is empty, and `params`, `result` and `error` are absent when missing or null.
struct RPCMessage {
  std::string jsonrpc = kJSONRPCVersion;
  std::optional<int64_t> id;
  std::string method;
  std::optional<nlohmann::ordered_json> params;
  std::optional<nlohmann::ordered_json> result;
  std::optional<RPCError> error;

  bool operator==(const RPCMessage&) const = default;
};

/// Written by the house JSON writer: bytes of a text that are not UTF-8 go out as U+FFFD, so a
/// path or a word typed in another encoding still makes a frame; NaN and infinite numbers fail.
util::Result<std::string> EncodeRPCRequest(const RPCRequest& request);
util::Result<std::string> EncodeRPCNotification(const RPCNotification& notification);
util::Result<std::string> EncodeRPCMessage(const RPCMessage& message);
/// A text that is not a JSON object, or whose members have the wrong types (an `id` that is not
/// a whole number, a `method` that is not a text, an `error` that is not an object), fails.
util::Result<RPCMessage> DecodeRPCMessage(std::string_view text);

}  // namespace veldrin::remote
