#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace veldrin::sessions {

/// Session records keep the order their fields are declared in; the generic objects they carry
/// (`nlohmann::json`) print with sorted keys.
using Json = nlohmann::ordered_json;

/// A cloud session as the platform sends it. Optional texts keep absent (or null) apart from "";
/// the time texts are kept as sent.
struct SessionRecord {  // NOLINT(bugprone-exception-escape): see instances/records.h
  std::string id;
  std::string user_id;
  std::string agent_id;
  std::string name;
  std::string session_status;
  std::optional<std::string> sandbox_status;
  std::optional<std::string> status_info;
  std::optional<std::string> compute_instance_id;
  nlohmann::json extra_data;  // an object, or null when absent
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;
};

/// Decodes a reply into `out`; members the reply lacks keep their value, so one record can take
/// several polls. An empty body leaves the record as it is.
util::Status DecodeSession(std::string_view body, SessionRecord& out);
Json EncodeSession(const SessionRecord& in);

/// One page of a list reply.
struct ListPage {  // NOLINT(bugprone-exception-escape): see instances/records.h
  std::optional<std::vector<nlohmann::json>> items;  // absent prints as null
  int64_t total = 0;
  int64_t offset = 0;
  int64_t limit = 0;
};
/// Every item must be an object.
util::Status DecodePage(std::string_view body, ListPage& out);
Json EncodePage(const ListPage& in);

}  // namespace veldrin::sessions
