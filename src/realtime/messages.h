#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace veldrin::realtime {

/// The outer frame of every message on the session channel.
struct ChannelFrame {
  std::string type;
  /// The payload as raw JSON text: written as it is (empty writes null), kept unparsed on reading.
  std::string payload;

  bool operator==(const ChannelFrame&) const = default;
};

/// A generic params object: its keys are written in ascending byte order, its values as given
/// (records inside keep their own key order).
using Params = std::map<std::string, nlohmann::ordered_json, std::less<>>;

/// The error member of an incoming message.
struct JsonRpcError {
  int64_t code = 0;
  std::string message;
  std::optional<nlohmann::json> data;
};

/// One choice offered with a question.
struct QuestionOption {
  std::string label;
  std::string description;
};

/// One question put to the user.
struct Question {
  std::string question;
  std::string header;
  std::vector<QuestionOption> options;
  bool multi_select = false;
};

/// Questions and the answers given; an absent member is written as null.
struct QuestionSet {
  std::optional<std::vector<Question>> questions;
  std::optional<std::map<std::string, std::string>> answers;
};

/// The input of NewOutcomeRequest.
struct OutcomeReport {
  std::string session_id;
  std::string subject_id;
  std::string outcome;
  std::string note;  // empty: not sent
  std::optional<QuestionSet> questions;
};

/// An incoming message after parsing. Every number in it is held as a double, as the channel's
/// peers write them.
struct JsonRpcMessage {
  std::string kind;  // the frame's type
  std::string method;
  std::optional<nlohmann::json> id;      // absent when missing or null
  std::optional<nlohmann::json> params;  // only an object
  std::optional<nlohmann::json> result;  // absent when missing or null
  std::optional<JsonRpcError> error;
  std::string raw_payload;

  bool IsError() const;
  /// A method and no id.
  bool IsNotification() const;
  /// A method and an id.
  bool IsRequest() const;
  /// An id, no method, and a result or an error.
  bool IsResponse() const;
};

/// The record as an object with its keys in declaration order, empty members left out.
nlohmann::ordered_json EncodeQuestion(const Question& question);
nlohmann::ordered_json EncodeQuestionSet(const QuestionSet& set);

/// The compact text of a frame, keys in the order type, payload.
std::string EncodeChannelFrame(const ChannelFrame& frame);

/// A "control" frame carrying a JSON-RPC notification; absent or empty params are left out.
ChannelFrame NewChannelNotification(std::string_view method,
                                    const std::optional<Params>& params = std::nullopt);
/// A "control" frame carrying a JSON-RPC request; the id is always written (null by default).
ChannelFrame NewChannelRequest(std::string_view method, const nlohmann::json& id,
                               const std::optional<Params>& params = std::nullopt);

ChannelFrame NewJoinRequest(std::string_view session_id, const nlohmann::json& value,
                            const nlohmann::json& id);
ChannelFrame NewLeaveRequest(std::string_view session_id, const nlohmann::json& id);
/// The user's text turn; the parts go out only when there is at least one.
ChannelFrame NewTextRequest(std::string_view session_id, std::string_view text,
                            const nlohmann::json& id, const std::vector<nlohmann::json>& parts);
ChannelFrame NewCancelRequest(std::string_view session_id, const nlohmann::json& id);
/// Session, subject and outcome always; the note only when not empty, the questions when given.
ChannelFrame NewOutcomeRequest(const OutcomeReport& report, const nlohmann::json& id);
/// The version only when not empty; the options whenever given, an empty object as {}.
ChannelFrame NewPublishRequest(std::string_view session_id, const nlohmann::json& id,
                               std::string_view version,
                               const std::optional<nlohmann::json>& options);

/// Decodes a frame: the decoder's error for a text that is not JSON, not an object (null reads as
/// an empty frame) or whose type is not text. Unknown keys are ignored; a missing payload leaves
/// it empty.
util::Result<ChannelFrame> ParseChannelMessage(std::string_view bytes);

/// Reads the frame's payload leniently: members of unexpected types are dropped one by one. Fails
/// only when the payload is not JSON or not an object (null reads as an empty object).
util::Result<JsonRpcMessage> ParseChannelRPC(const ChannelFrame& frame);

/// The key a response is routed by: a text id as it is, a number in its shortest general form
/// (7 → "7", one million → "1e+06"), other values as their compact JSON.
std::string FormatID(const nlohmann::json& id);

}  // namespace veldrin::realtime
