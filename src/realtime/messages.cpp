#include "realtime/messages.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "realtime/protocol.h"
#include "util/json_fields.h"
#include "util/json_reindenter.h"
#include "util/json_writer.h"

namespace veldrin::realtime {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
namespace p = protocol;

// JSON cannot carry NaN or infinities; the builders write them as null rather than fail.
template <typename J>
void ReplaceNonFinite(J& value) {
  if (value.is_number_float() && !std::isfinite(value.template get<double>())) {
    value = nullptr;
  } else if (value.is_structured()) {
    for (auto& member : value) ReplaceNonFinite(member);
  }
}

// Compact JSON in the writer's form. A builder must not fail, so what the writer refuses (nesting
// beyond its limit) is written by the JSON library instead, invalid UTF-8 still replaced.
template <typename J>
std::string Compact(J value) {
  ReplaceNonFinite(value);
  if (auto text = util::EncodeJSON(value)) return std::move(*text);
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

ordered_json ParamsObject(const Params& params) {
  ordered_json object = ordered_json::object();
  for (const auto& [key, value] : params) object[key] = value;
  return object;
}

std::string RPCText(std::string_view method, const json* id, const std::optional<Params>& params) {
  ordered_json record = ordered_json::object();
  record["jsonrpc"] = "2.0";
  record["method"] = std::string(method);
  if (params && !params->empty()) record["params"] = ParamsObject(*params);
  if (id != nullptr) record["id"] = ordered_json(*id);
  return Compact(std::move(record));
}

ChannelFrame ControlFrame(std::string payload) {
  return ChannelFrame{p::kControlFrame, std::move(payload)};
}

// Every number as a double, as the channel's peers hold them.
json NumbersAsDoubles(const json& value) {
  if (value.is_number()) return json(value.get<double>());
  if (value.is_array()) {
    json out = json::array();
    for (const auto& member : value) out.push_back(NumbersAsDoubles(member));
    return out;
  }
  if (value.is_object()) {
    json out = json::object();
    for (const auto& [key, member] : value.items()) out[key] = NumbersAsDoubles(member);
    return out;
  }
  return value;
}

int64_t TruncatedCode(double code) {
  if (std::isnan(code)) return 0;
  // 2^63 is the first double past the range; anything from there on is clamped.
  constexpr double kLimit = 9223372036854775808.0;
  if (code >= kLimit) return std::numeric_limits<int64_t>::max();
  if (code < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(code);
}

size_t SkipSpace(std::string_view text, size_t pos) {
  while (pos < text.size() &&
         (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) {
    ++pos;
  }
  return pos;
}

// The raw text of the last "payload" member of a valid JSON object text; empty without one.
std::string RawPayload(std::string_view text) {
  std::string raw;
  size_t pos = SkipSpace(text, 0);
  if (pos >= text.size() || text[pos] != '{') return raw;
  pos = SkipSpace(text, pos + 1);
  while (pos < text.size() && text[pos] == '"') {
    auto key_end = util::FirstJSONValueEnd(text.substr(pos));
    if (!key_end) return raw;
    auto key = util::ParseJSON(text.substr(pos, *key_end));
    pos = SkipSpace(text, pos + *key_end);
    if (pos >= text.size() || text[pos] != ':') return raw;
    const size_t value_start = SkipSpace(text, pos + 1);
    auto value_end = util::FirstJSONValueEnd(text.substr(value_start));
    if (!value_end) return raw;
    if (key && key->is_string() && key->get<std::string>() == "payload") {
      raw = std::string(text.substr(value_start, *value_end));
    }
    pos = SkipSpace(text, value_start + *value_end);
    if (pos < text.size() && text[pos] == ',') pos = SkipSpace(text, pos + 1);
  }
  return raw;
}

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  // The shortest digits that read back, then the general form: an exponent below -4 or from 6
  // digits before the point on, "e" with a sign and at least two digits.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, end);
  const size_t e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  const int exp = std::stoi(sci.substr(e + 1));
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  std::string out;
  if (exp < -4 || exp >= 6) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    const int abs_exp = exp < 0 ? -exp : exp;
    out += exp < 0 ? "e-" : "e+";
    if (abs_exp < 10) out += "0";
    out += std::to_string(abs_exp);
  } else if (exp < 0) {
    out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else {
    const size_t whole = static_cast<size_t>(exp) + 1;
    if (digits.size() <= whole) {
      out = digits + std::string(whole - digits.size(), '0');
    } else {
      out = digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return negative ? "-" + out : out;
}

}  // namespace

bool JsonRpcMessage::IsError() const { return error.has_value(); }
bool JsonRpcMessage::IsNotification() const { return !method.empty() && !id; }
bool JsonRpcMessage::IsRequest() const { return !method.empty() && id.has_value(); }
bool JsonRpcMessage::IsResponse() const {
  return method.empty() && id.has_value() && (result.has_value() || error.has_value());
}

ordered_json EncodeQuestion(const Question& question) {
  ordered_json object = ordered_json::object();
  object["question"] = question.question;
  if (!question.header.empty()) object["header"] = question.header;
  if (!question.options.empty()) {
    ordered_json options = ordered_json::array();
    for (const QuestionOption& option : question.options) {
      ordered_json entry = ordered_json::object();
      entry["label"] = option.label;
      if (!option.description.empty()) entry["description"] = option.description;
      options.push_back(std::move(entry));
    }
    object["options"] = std::move(options);
  }
  if (question.multi_select) object["multiSelect"] = true;
  return object;
}

ordered_json EncodeQuestionSet(const QuestionSet& set) {
  ordered_json object = ordered_json::object();
  object["questions"] = nullptr;
  if (set.questions) {
    object["questions"] = ordered_json::array();
    for (const Question& q : *set.questions) object["questions"].push_back(EncodeQuestion(q));
  }
  object["answers"] = nullptr;
  if (set.answers) {
    // A map of text to text: ordered by key, as every generic object is.
    object["answers"] = ordered_json::object();
    for (const auto& [question, answer] : *set.answers) object["answers"][question] = answer;
  }
  return object;
}

std::string EncodeChannelFrame(const ChannelFrame& frame) {
  const std::string payload = frame.payload.empty() ? "null" : frame.payload;
  return "{\"type\":" + Compact(json(frame.type)) + ",\"payload\":" + payload + "}";
}

ChannelFrame NewChannelNotification(std::string_view method, const std::optional<Params>& params) {
  return ControlFrame(RPCText(method, nullptr, params));
}

ChannelFrame NewChannelRequest(std::string_view method, const json& id,
                               const std::optional<Params>& params) {
  return ControlFrame(RPCText(method, &id, params));
}

ChannelFrame NewJoinRequest(std::string_view session_id, const json& value, const json& id) {
  return NewChannelRequest(p::kJoinMethod, id,
                           Params{{p::kJoinSessionKey, std::string(session_id)},
                                  {p::kJoinValueKey, ordered_json(value)}});
}

ChannelFrame NewLeaveRequest(std::string_view session_id, const json& id) {
  return NewChannelRequest(p::kLeaveMethod, id,
                           Params{{p::kLeaveSessionKey, std::string(session_id)}});
}

ChannelFrame NewTextRequest(std::string_view session_id, std::string_view text, const json& id,
                            const std::vector<json>& parts) {
  Params params{{p::kTextSessionKey, std::string(session_id)}, {p::kTextKey, std::string(text)}};
  if (!parts.empty()) params[p::kTextPartsKey] = ordered_json(json(parts));
  return NewChannelRequest(p::kTextMethod, id, params);
}

ChannelFrame NewCancelRequest(std::string_view session_id, const json& id) {
  return NewChannelRequest(p::kCancelMethod, id,
                           Params{{p::kCancelSessionKey, std::string(session_id)}});
}

ChannelFrame NewOutcomeRequest(const OutcomeReport& report, const json& id) {
  Params params{{p::kOutcomeSessionKey, report.session_id},
                {p::kOutcomeSubjectKey, report.subject_id},
                {p::kOutcomeKey, report.outcome}};
  if (!report.note.empty()) params[p::kOutcomeNoteKey] = report.note;
  if (report.questions) params[p::kOutcomeQuestionsKey] = EncodeQuestionSet(*report.questions);
  return NewChannelRequest(p::kOutcomeMethod, id, params);
}

ChannelFrame NewPublishRequest(std::string_view session_id, const json& id,
                               std::string_view version, const std::optional<json>& options) {
  Params params{{p::kPublishSessionKey, std::string(session_id)}};
  if (!version.empty()) params[p::kPublishVersionKey] = std::string(version);
  if (options) params[p::kPublishOptionsKey] = ordered_json(*options);
  return NewChannelRequest(p::kPublishMethod, id, params);
}

util::Result<ChannelFrame> ParseChannelMessage(std::string_view bytes) {
  VELDRIN_TRY_ASSIGN(const json decoded, util::ParseJSON(bytes));
  ChannelFrame frame;
  if (decoded.is_null()) return frame;
  if (!decoded.is_object()) {
    return util::FailKind(util::ErrorKind::kParse, "decode channel frame: {} is not an object",
                          decoded.type_name());
  }
  if (auto it = decoded.find("type"); it != decoded.end() && !it->is_null()) {
    if (!it->is_string()) {
      return util::FailKind(util::ErrorKind::kParse, "decode channel frame: type is {}, not text",
                            it->type_name());
    }
    frame.type = it->get<std::string>();
  }
  frame.payload = RawPayload(bytes);
  return frame;
}

util::Result<JsonRpcMessage> ParseChannelRPC(const ChannelFrame& frame) {
  JsonRpcMessage msg;
  msg.kind = frame.type;
  msg.raw_payload = frame.payload;
  VELDRIN_TRY_ASSIGN(const json decoded, util::ParseJSON(frame.payload));
  if (decoded.is_null()) return msg;
  if (!decoded.is_object()) {
    return util::FailKind(util::ErrorKind::kParse, "decode channel message: {} is not an object",
                          decoded.type_name());
  }
  if (auto it = decoded.find("method"); it != decoded.end() && it->is_string()) {
    msg.method = it->get<std::string>();
  }
  if (auto it = decoded.find("id"); it != decoded.end() && !it->is_null()) {
    msg.id = NumbersAsDoubles(*it);
  }
  if (auto it = decoded.find("params"); it != decoded.end() && it->is_object()) {
    msg.params = NumbersAsDoubles(*it);
  }
  if (auto it = decoded.find("result"); it != decoded.end() && !it->is_null()) {
    msg.result = NumbersAsDoubles(*it);
  }
  if (auto it = decoded.find("error"); it != decoded.end() && it->is_object()) {
    JsonRpcError error;
    if (auto c = it->find("code"); c != it->end() && c->is_number()) {
      error.code = TruncatedCode(c->get<double>());
    }
    if (auto m = it->find("message"); m != it->end() && m->is_string()) {
      error.message = m->get<std::string>();
    }
    if (auto d = it->find("data"); d != it->end() && !d->is_null())
      error.data = NumbersAsDoubles(*d);
    msg.error = std::move(error);
  }
  return msg;
}

std::string FormatID(const json& id) {
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number()) return FormatDouble(id.get<double>());
  return Compact(id);
}

}  // namespace veldrin::realtime
