/*
 * Compares the channel frame parser with a general JSON parse of the same text, which decides
 * whether the text should be a frame at all. For a frame it then checks the payload against the
 * input and sends the frame through the encoder and parser once more.
 */
#include <string_view>

#include "check_text.h"
#include "checks.h"
#include "realtime/messages.h"
#include "util/json_fields.h"
#include "util/json_reindenter.h"

namespace veldrin::fuzz {

util::Status CheckChannelMessage(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const auto frame = realtime::ParseChannelMessage(text);
  const auto decoded = util::ParseJSON(text);
  // A missing or null type still makes a frame, so {} and null count, while [] and {"type":1} do
  // not.
  const bool frame_like =
      decoded && (decoded->is_null() || (decoded->is_object() && (!decoded->contains("type") ||
                                                                  (*decoded)["type"].is_null() ||
                                                                  (*decoded)["type"].is_string())));
  if (frame.has_value() != frame_like) {
    return util::Failf("channel frame: {} read {}", Shown(text),
                       frame ? "as a frame" : "as no frame, though it is one");
  }
  if (!frame) return {};
  if (!frame->payload.empty()) {
    // The payload has to be a verbatim slice of the input, not a re-encoding of it.
    if (text.find(frame->payload) == std::string_view::npos) {
      return util::Failf("channel frame: payload {} is not part of {}", Shown(frame->payload),
                         Shown(text));
    }
    if (auto valid = util::ValidateJSON(frame->payload); !valid) {
      return util::Failf("channel frame: payload {} is no JSON: {}", Shown(frame->payload),
                         valid.error().Text());
    }
    // With a repeated member the general parse keeps the last one, so {"payload":1,"payload":2}
    // must give 2.
    if (util::ParseJSON(frame->payload).value_or(nullptr) != (*decoded)["payload"]) {
      return util::Failf("channel frame: payload {} is not the last payload member of {}",
                         Shown(frame->payload), Shown(text));
    }
  } else if (decoded->is_object() && decoded->contains("payload")) {
    return util::Failf("channel frame: the payload of {} was lost", Shown(text));
  }
  const std::string again_text = realtime::EncodeChannelFrame(*frame);
  const auto again = realtime::ParseChannelMessage(again_text);
  if (!again || again->type != frame->type ||
      (!frame->payload.empty() && again->payload != frame->payload)) {
    return util::Failf("channel frame: {} written as {} reads back differently", Shown(text),
                       Shown(again_text));
  }
  return {};
}

}  // namespace veldrin::fuzz
