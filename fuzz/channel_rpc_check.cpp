/*
 * Wraps the input as the payload of a frame of kind "control", parses that as a JSON-RPC message
 * and checks its members against a general JSON parse. If the message has params that can be
 * encoded, a request is built from its method, id and params and parsed again, which ties the
 * builder to the parser.
 */
#include <cmath>
#include <string_view>

#include "check_text.h"
#include "checks.h"
#include "realtime/messages.h"
#include "util/json_fields.h"
#include "util/json_writer.h"

namespace veldrin::fuzz {
namespace {

// Descends into arrays and objects, so one integer at any depth gives false: [1.0, [2]] fails.
// Strings, booleans, nulls and empty containers pass.
bool AllDoubles(const nlohmann::json& value) {
  if (value.is_number()) return value.is_number_float();
  if (value.is_structured()) {
    for (const auto& member : value) {
      if (!AllDoubles(member)) return false;
    }
  }
  return true;
}

}  // namespace

util::Status CheckChannelRPC(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const realtime::ChannelFrame frame{"control", std::string(text)};
  const auto message = realtime::ParseChannelRPC(frame);
  const auto decoded = util::ParseJSON(text);
  if (message.has_value() != (decoded && (decoded->is_object() || decoded->is_null()))) {
    return util::Failf("channel message: {} {}", Shown(text),
                       message ? "read though it is no object" : "refused though an object");
  }
  if (!message) return {};
  if (message->raw_payload != text || message->kind != "control") {
    return util::Failf("channel message: {} lost its frame's kind or payload", Shown(text));
  }
  for (const auto* part : {&message->id, &message->params, &message->result}) {
    // AllDoubles accepts null, so a null held as the whole member needs its own test; nulls deeper
    // inside are allowed.
    if (*part && (!AllDoubles(**part) || (*part)->is_null())) {
      return util::Failf("channel message: {} holds a null or a number not as a double",
                         Shown(text));
    }
  }
  if (message->params && !message->params->is_object()) {
    return util::Failf("channel message: params of {} are no object", Shown(text));
  }
  if (message->id) (void)realtime::FormatID(*message->id);

  // What a builder writes from the message reads back the same.
  if (!message->params || !util::EncodeJSON(*message->params)) return {};
  realtime::Params params;
  for (const auto& [key, value] : message->params->items()) params[key] = value;
  // A message without an id is built with a null one, which must read back as no id.
  const auto built = realtime::NewChannelRequest(
      message->method, message->id.value_or(nlohmann::json(nullptr)), params);
  const auto back = realtime::ParseChannelRPC(built);
  if (!back) {
    return util::Failf("channel message: built {} does not read: {}", Shown(built.payload),
                       back.error().Text());
  }
  // Empty params must come back unset, so a message holding {} cannot simply be compared with what
  // was read back.
  const bool same_params = params.empty() ? !back->params : back->params == message->params;
  if (back->method != message->method || back->id != message->id || !same_params) {
    return util::Failf("channel message: {} built as {} reads back differently", Shown(text),
                       Shown(built.payload));
  }
  return {};
}

}  // namespace veldrin::fuzz
