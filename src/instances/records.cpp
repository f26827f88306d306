#include "instances/records.h"

#include <fmt/format.h>

#include "util/json_fields.h"

namespace veldrin::instances {
namespace {

util::Status WrongType(std::string_view key, std::string_view type) {
  return util::Failf("member \"{}\" is not {}", key, type);
}

// The member, or nullptr when it is absent or null.
const Json* Member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// The records of the object's `instances` list, after those already in `out`.
template <typename T>
util::Status DecodeInstances(const Json& object, std::vector<T>& out) {
  const Json* list = Member(object, "instances");
  if (list == nullptr) return {};
  if (!list->is_array()) return WrongType("instances", "a list");
  for (const Json& item : *list) {
    T record;
    VELDRIN_TRY(Decode(item, record));
    out.push_back(std::move(record));
  }
  return {};
}

void PutText(Json& out, const char* key, const std::string& value) {
  if (!value.empty()) out[key] = value;
}

void PutRaw(Json& out, const char* key, const Json& value) {
  if (!value.is_null()) out[key] = value;
}

}  // namespace

util::Status RequireObjectOrNull(const Json& value, std::string_view what) {
  if (value.is_null() || value.is_object()) return {};
  return util::Failf("{} is not a JSON object", what);
}

util::Result<Json> ParseReply(std::string_view body) {
  // The shared reader words the syntax errors; the ordered parse keeps the members' order.
  VELDRIN_TRY(util::ParseJSON(body));
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return util::Failf("reply is not JSON");
  return value;
}

util::Status ReadText(const Json& object, std::string_view key, std::string& out) {
  const Json* member = Member(object, key);
  if (member == nullptr) return {};
  if (!member->is_string()) return WrongType(key, "a text");
  out = member->get<std::string>();
  return {};
}

util::Status ReadBool(const Json& object, std::string_view key, bool& out) {
  const Json* member = Member(object, key);
  if (member == nullptr) return {};
  if (!member->is_boolean()) return WrongType(key, "a boolean");
  out = member->get<bool>();
  return {};
}

util::Status ReadInt(const Json& object, std::string_view key, int64_t& out) {
  const Json* member = Member(object, key);
  if (member == nullptr) return {};
  if (member->is_number_integer()) {
    out = member->get<int64_t>();
    return {};
  }
  if (member->is_number_float()) {
    const double d = member->get<double>();
    if (d == static_cast<double>(static_cast<int64_t>(d))) {
      out = static_cast<int64_t>(d);
      return {};
    }
  }
  return WrongType(key, "a whole number");
}

void ReadRaw(const Json& object, std::string_view key, Json& out) {
  if (const Json* member = Member(object, key)) out = *member;
}

util::Status Decode(const Json& value, Json& out) {
  VELDRIN_TRY(RequireObjectOrNull(value, "reply data"));
  out = value;
  return {};
}

Json Encode(const Json& value) { return value; }

util::Status Decode(const Json& value, Instance& out) {
  VELDRIN_TRY(RequireObjectOrNull(value, "instance"));
  VELDRIN_TRY(ReadBool(value, "break_change_available", out.break_change_available));
  VELDRIN_TRY(ReadText(value, "eipAddress", out.eip_address));
  VELDRIN_TRY(ReadText(value, "id", out.id));
  VELDRIN_TRY(ReadText(value, "image_version", out.image_version));
  VELDRIN_TRY(ReadText(value, "name", out.name));
  ReadRaw(value, "plan_state", out.plan_state);
  VELDRIN_TRY(ReadText(value, "state", out.state));
  return ReadBool(value, "upgradeable", out.upgradeable);
}

Json Encode(const Instance& in) {
  Json out = Json::object();
  out["break_change_available"] = in.break_change_available;
  PutText(out, "eipAddress", in.eip_address);
  PutText(out, "id", in.id);
  PutText(out, "image_version", in.image_version);
  PutText(out, "name", in.name);
  PutRaw(out, "plan_state", in.plan_state);
  PutText(out, "state", in.state);
  out["upgradeable"] = in.upgradeable;
  return out;
}

util::Status Decode(const Json& value, InstanceList& out) {
  VELDRIN_TRY(RequireObjectOrNull(value, "instance list"));
  ReadRaw(value, "activeOperation", out.active_operation);
  ReadRaw(value, "defaultInstanceId", out.default_instance_id);
  VELDRIN_TRY(DecodeInstances(value, out.instances));
  return ReadInt(value, "total", out.total);
}

Json Encode(const InstanceList& in) {
  Json out = Json::object();
  PutRaw(out, "activeOperation", in.active_operation);
  PutRaw(out, "defaultInstanceId", in.default_instance_id);
  if (!in.instances.empty()) {
    Json list = Json::array();
    for (const Instance& instance : in.instances) list.push_back(Encode(instance));
    out["instances"] = std::move(list);
  }
  if (in.total != 0) out["total"] = in.total;
  return out;
}

util::Status Decode(const Json& value, InstanceStateRef& out) {
  VELDRIN_TRY(RequireObjectOrNull(value, "instance"));
  VELDRIN_TRY(ReadText(value, "id", out.id));
  VELDRIN_TRY(ReadText(value, "instance_id", out.instance_id));
  ReadRaw(value, "state", out.state);
  return {};
}

util::Status Decode(const Json& value, InstanceStateList& out) {
  VELDRIN_TRY(RequireObjectOrNull(value, "instance list"));
  if (const Json* data = Member(value, "data")) {
    if (!data->is_object()) return WrongType("data", "an object");
    VELDRIN_TRY(DecodeInstances(*data, out.data_instances));
  }
  return DecodeInstances(value, out.instances);
}

util::Status Decode(const Json& value, InstanceStateReply& out) {
  VELDRIN_TRY(RequireObjectOrNull(value, "instance reply"));
  if (const Json* data = Member(value, "data")) {
    if (!data->is_object()) return WrongType("data", "an object");
    InstanceStateRef ref;
    VELDRIN_TRY(Decode(*data, ref));
    out.data = std::move(ref);
  }
  ReadRaw(value, "state", out.state);
  return {};
}

util::Status Decode(const Json& value, Operation& out) {
  VELDRIN_TRY(RequireObjectOrNull(value, "operation"));
  VELDRIN_TRY(ReadText(value, "id", out.id));
  VELDRIN_TRY(ReadText(value, "status", out.status));
  ReadRaw(value, "result", out.result);
  return ReadText(value, "error", out.error);
}

Json Encode(const Operation& in) {
  Json out = Json::object();
  out["id"] = in.id;
  out["status"] = in.status;
  PutRaw(out, "result", in.result);
  PutText(out, "error", in.error);
  return out;
}

util::Status Decode(const Json& value, ChannelTicket& out) {
  VELDRIN_TRY(RequireObjectOrNull(value, "channel ticket"));
  VELDRIN_TRY(ReadInt(value, "expires_in", out.expires_in));
  return ReadText(value, "ticket", out.ticket);
}

Json Encode(const ChannelTicket& in) {
  Json out = Json::object();
  if (in.expires_in != 0) out["expires_in"] = in.expires_in;
  PutText(out, "ticket", in.ticket);
  return out;
}

}  // namespace veldrin::instances
