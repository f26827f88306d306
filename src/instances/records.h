#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace veldrin::instances {

/// JSON values of the cloud-computer records: members keep the order they were read or declared
/// in, so a printed record follows its declaration and a passed-through value its reply.
using Json = nlohmann::ordered_json;
// The records that hold a Json member are marked NOLINT(bugprone-exception-escape): the check sees
// nlohmann::json's noexcept destructor, which allocates while it takes nested values apart; running
// out of memory there ends the process, as it would anywhere else.

/// Parses a reply body that must hold one JSON value.
util::Result<Json> ParseReply(std::string_view body);

// Strict readers of one member: absent and null leave `out` as it is; a member of another type is
// an error naming it.
util::Status ReadText(const Json& object, std::string_view key, std::string& out);
util::Status ReadBool(const Json& object, std::string_view key, bool& out);
util::Status ReadInt(const Json& object, std::string_view key, int64_t& out);
/// Any value but null; absent leaves `out` null.
void ReadRaw(const Json& object, std::string_view key, Json& out);

/// The generic reply shape: `code` (a number), `data` (the call's record) and `message`. Printed
/// with all three members, also when empty.
template <typename T>
struct Envelope {  // NOLINT(bugprone-exception-escape)
  int64_t code = 0;
  T data{};
  std::string message;
};

/// One text member of a record whose members are all optional texts, left out when empty.
template <typename R>
struct TextField {
  const char* key;
  std::string R::*member;
};

/// Fails unless the value is an object or null (which reads as empty).
util::Status RequireObjectOrNull(const Json& value, std::string_view what);

template <typename R, size_t N>
util::Status DecodeTexts(const Json& value, const TextField<R> (&fields)[N], R& out,
                         std::string_view what) {
  VELDRIN_TRY(RequireObjectOrNull(value, what));
  for (const TextField<R>& field : fields) {
    VELDRIN_TRY(ReadText(value, field.key, out.*field.member));
  }
  return {};
}

template <typename R, size_t N>
Json EncodeTexts(const R& in, const TextField<R> (&fields)[N]) {
  Json out = Json::object();
  for (const TextField<R>& field : fields) {
    if (!(in.*field.member).empty()) out[field.key] = in.*field.member;
  }
  return out;
}

/// A free-form object, as some replies carry under `data`: an object or null.
util::Status Decode(const Json& value, Json& out);
Json Encode(const Json& value);

template <typename T>
util::Status DecodeEnvelope(std::string_view body, Envelope<T>& out) {
  VELDRIN_TRY_ASSIGN(Json value, ParseReply(body));
  if (!value.is_object()) return util::Failf("reply envelope is not a JSON object");
  VELDRIN_TRY(ReadInt(value, "code", out.code));
  VELDRIN_TRY(ReadText(value, "message", out.message));
  const auto data = value.find("data");
  if (data == value.end() || data->is_null()) return {};
  return Decode(*data, out.data);
}

template <typename T>
Json EncodeEnvelope(const Envelope<T>& env) {
  Json out = Json::object();
  out["code"] = env.code;
  out["data"] = Encode(env.data);
  out["message"] = env.message;
  return out;
}

/// One cloud computer instance.
struct Instance {  // NOLINT(bugprone-exception-escape)
  bool break_change_available = false;
  std::string eip_address;
  std::string id;
  std::string image_version;
  std::string name;
  Json plan_state;
  std::string state;
  bool upgradeable = false;
};
util::Status Decode(const Json& value, Instance& out);
Json Encode(const Instance& in);

/// The payload of the instance-list reply.
struct InstanceList {  // NOLINT(bugprone-exception-escape)
  Json active_operation;
  Json default_instance_id;
  std::vector<Instance> instances;
  int64_t total = 0;
};
util::Status Decode(const Json& value, InstanceList& out);
Json Encode(const InstanceList& in);

/// An instance as the other commands need it; never printed.
struct InstanceSummary {
  std::string id;
  std::string state;
  std::string eip_address;
};

/// One listed instance as the state reader gives it: the id and the state as sent.
struct InstanceStateEntry {
  std::string id;
  std::string state;
};

/// One instance as the state readers decode it. The ids are typed; `state` is kept raw, because
/// a state of any other shape reads as an empty one (ParseInstanceState).
struct InstanceStateRef {  // NOLINT(bugprone-exception-escape)
  std::string id;
  std::string instance_id;
  Json state;
};
util::Status Decode(const Json& value, InstanceStateRef& out);

/// The instance-list reply as the state readers take it: the list under `data` or at the top.
struct InstanceStateList {                       // NOLINT(bugprone-exception-escape)
  std::vector<InstanceStateRef> data_instances;  // `data`.`instances`
  std::vector<InstanceStateRef> instances;
};
util::Status Decode(const Json& value, InstanceStateList& out);

/// The single-instance reply as the state wait takes it: the instance under `data`, or a state
/// at the top.
struct InstanceStateReply {  // NOLINT(bugprone-exception-escape)
  std::optional<InstanceStateRef> data;
  Json state;
};
util::Status Decode(const Json& value, InstanceStateReply& out);

/// A platform operation.
struct Operation {  // NOLINT(bugprone-exception-escape)
  std::string id;
  std::string status;
  Json result;
  std::string error;
};
util::Status Decode(const Json& value, Operation& out);
Json Encode(const Operation& in);

/// The ticket that joins an instance channel.
struct ChannelTicket {
  int64_t expires_in = 0;
  std::string ticket;
};
util::Status Decode(const Json& value, ChannelTicket& out);
Json Encode(const ChannelTicket& in);

}  // namespace veldrin::instances
