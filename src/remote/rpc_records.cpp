#include "remote/rpc_records.h"

#include "util/json_fields.h"
#include "util/json_writer.h"

namespace veldrin::remote {
namespace {

using nlohmann::ordered_json;

ordered_json EncodeError(const RPCError& error) {
  ordered_json object = {{"code", error.code}, {"message", error.message}};
  if (error.data) object["data"] = *error.data;
  return object;
}

// A member that is present and not null.
const ordered_json* Member(const ordered_json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

util::Result<std::string> EncodeRPCRequest(const RPCRequest& request) {
  ordered_json object = {{"jsonrpc", request.jsonrpc},
                         {"id", request.id},
                         {"method", request.method},
                         {"params", request.params}};
  return util::EncodeJSON(object);
}

util::Result<std::string> EncodeRPCNotification(const RPCNotification& notification) {
  ordered_json object = {{"jsonrpc", notification.jsonrpc}, {"method", notification.method}};
  if (notification.params) object["params"] = *notification.params;
  return util::EncodeJSON(object);
}

util::Result<std::string> EncodeRPCMessage(const RPCMessage& message) {
  ordered_json object = {{"jsonrpc", message.jsonrpc}};
  if (message.id) object["id"] = *message.id;
  if (!message.method.empty()) object["method"] = message.method;
  if (message.params) object["params"] = *message.params;
  if (message.result) object["result"] = *message.result;
  if (message.error) object["error"] = EncodeError(*message.error);
  return util::EncodeJSON(object);
}

util::Result<RPCMessage> DecodeRPCMessage(std::string_view text) {
  ordered_json object = ordered_json::parse(text, nullptr, false);
  if (object.is_discarded())
    return util::FailKind(util::ErrorKind::kParse, "JSON-RPC message: not JSON");
  if (!object.is_object()) {
    return util::FailKind(util::ErrorKind::kParse, "JSON-RPC message: not an object");
  }
  auto wrong = [](const char* key, const char* want) {
    return util::FailKind(util::ErrorKind::kParse, "JSON-RPC message: {} is not {}", key, want);
  };
  RPCMessage message;
  message.jsonrpc.clear();
  if (const ordered_json* v = Member(object, "jsonrpc")) {
    if (!v->is_string()) return wrong("jsonrpc", "a text");
    message.jsonrpc = v->get<std::string>();
  }
  if (const ordered_json* v = Member(object, "id")) {
    if (!v->is_number_integer()) return wrong("id", "a whole number");
    message.id = v->get<int64_t>();
  }
  if (const ordered_json* v = Member(object, "method")) {
    if (!v->is_string()) return wrong("method", "a text");
    message.method = v->get<std::string>();
  }
  if (const ordered_json* v = Member(object, "params")) message.params = *v;
  if (const ordered_json* v = Member(object, "result")) message.result = *v;
  if (const ordered_json* v = Member(object, "error")) {
    if (!v->is_object()) return wrong("error", "an object");
    RPCError error;
    if (const ordered_json* code = Member(*v, "code")) {
      if (!code->is_number_integer()) return wrong("error.code", "a whole number");
      error.code = code->get<int64_t>();
    }
    if (const ordered_json* m = Member(*v, "message")) {
      if (!m->is_string()) return wrong("error.message", "a text");
      error.message = m->get<std::string>();
    }
    if (const ordered_json* data = Member(*v, "data")) error.data = *data;
    message.error = std::move(error);
  }
  return message;
}

}  // namespace veldrin::remote
