#include "sessions/records.h"

#include <limits>

namespace veldrin::sessions {
namespace {

struct TextMember {
  const char* key;
  std::string SessionRecord::*member;
};
struct OptionalMember {
  const char* key;
  std::optional<std::string> SessionRecord::*member;
};

constexpr TextMember kTexts[] = {{"id", &SessionRecord::id},
                                 {"user_id", &SessionRecord::user_id},
                                 {"agent_id", &SessionRecord::agent_id},
                                 {"name", &SessionRecord::name},
                                 {"session_status", &SessionRecord::session_status}};
constexpr OptionalMember kStates[] = {{"sandbox_status", &SessionRecord::sandbox_status},
                                      {"status_info", &SessionRecord::status_info},
                                      {"compute_instance_id", &SessionRecord::compute_instance_id}};
constexpr OptionalMember kTimes[] = {{"created_at", &SessionRecord::created_at},
                                     {"updated_at", &SessionRecord::updated_at},
                                     {"start_time", &SessionRecord::start_time},
                                     {"end_time", &SessionRecord::end_time}};

util::Result<nlohmann::json> Parse(std::string_view body, std::string_view what) {
  nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded()) return util::Failf("decode {}: the reply is not JSON", what);
  if (!value.is_object() && !value.is_null()) {
    return util::Failf("decode {}: the reply is not a JSON object", what);
  }
  return value;
}

util::Status WrongType(std::string_view what, std::string_view key, std::string_view want) {
  return util::Failf("decode {}: member \"{}\" is not {}", what, key, want);
}

util::Status ReadOptional(const nlohmann::json& object, const char* key,
                          std::optional<std::string>& out) {
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_null()) {
    out.reset();
    return {};
  }
  if (!it->is_string()) return WrongType("session", key, "a text");
  out = it->get<std::string>();
  return {};
}

util::Status ReadInt(const nlohmann::json& object, const char* key, int64_t& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  // A count past the signed 64-bit range would otherwise wrap round to a negative one.
  if (!it->is_number_integer() ||
      (it->is_number_unsigned() &&
       it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
    return WrongType("list page", key, "a 64-bit integer");
  }
  out = it->get<int64_t>();
  return {};
}

}  // namespace

util::Status DecodeSession(std::string_view body, SessionRecord& out) {
  if (body.empty()) return {};
  VELDRIN_TRY_ASSIGN(nlohmann::json value, Parse(body, "session"));
  if (value.is_null()) return {};
  for (const TextMember& field : kTexts) {
    const auto it = value.find(field.key);
    if (it == value.end() || it->is_null()) continue;
    if (!it->is_string()) return WrongType("session", field.key, "a text");
    out.*field.member = it->get<std::string>();
  }
  for (const OptionalMember& field : kStates)
    VELDRIN_TRY(ReadOptional(value, field.key, out.*field.member));
  if (const auto it = value.find("extra_data"); it != value.end()) {
    if (!it->is_object() && !it->is_null()) return WrongType("session", "extra_data", "an object");
    out.extra_data = *it;
  }
  for (const OptionalMember& field : kTimes)
    VELDRIN_TRY(ReadOptional(value, field.key, out.*field.member));
  return {};
}

Json EncodeSession(const SessionRecord& in) {
  Json out = Json::object();
  for (const TextMember& field : kTexts) {
    const std::string& text = in.*field.member;
    // The status is the one plain text that is left out when empty.
    if (field.member == &SessionRecord::session_status && text.empty()) continue;
    out[field.key] = text;
  }
  for (const OptionalMember& field : kStates) {
    if (in.*field.member) out[field.key] = *(in.*field.member);
  }
  if (in.extra_data.is_object() && !in.extra_data.empty()) out["extra_data"] = Json(in.extra_data);
  for (const OptionalMember& field : kTimes) {
    if (in.*field.member) out[field.key] = *(in.*field.member);
  }
  return out;
}

util::Status DecodePage(std::string_view body, ListPage& out) {
  if (body.empty()) return {};
  VELDRIN_TRY_ASSIGN(nlohmann::json value, Parse(body, "list page"));
  if (value.is_null()) return {};
  if (const auto it = value.find("items"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) return WrongType("list page", "items", "an array");
    std::vector<nlohmann::json> items;
    for (const nlohmann::json& item : *it) {
      if (!item.is_object()) {
        return util::Failf("decode list page: item {} is not a JSON object", items.size());
      }
      items.push_back(item);
    }
    out.items = std::move(items);
  }
  VELDRIN_TRY(ReadInt(value, "total", out.total));
  VELDRIN_TRY(ReadInt(value, "offset", out.offset));
  VELDRIN_TRY(ReadInt(value, "limit", out.limit));
  return {};
}

Json EncodePage(const ListPage& in) {
  Json out = Json::object();
  if (in.items) {
    out["items"] = Json::array();
    for (const nlohmann::json& item : *in.items) out["items"].push_back(Json(item));
  } else {
    out["items"] = nullptr;
  }
  out["total"] = in.total;
  out["offset"] = in.offset;
  out["limit"] = in.limit;
  return out;
}

}  // namespace veldrin::sessions
