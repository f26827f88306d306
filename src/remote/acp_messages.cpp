/*
 * Turns the client's requests into JSON parameters, and the agent's results and updates back into
 * values and terminal text. Decoding is lenient about what is left out and strict about types: one
 * member of the wrong type rejects the record around it. An update first passes through
 * DecodeUpdateParams, which folds a nested and a flat wire shape into one SessionUpdate;
 * RenderSessionUpdate then picks the stream by its kind. Nothing is kept between calls, so the
 * caller has to say whether history is being replayed.
 */
#include "remote/acp_messages.h"

#include <fmt/format.h>

#include "remote/acp_names.h"
#include "settings/log.h"
#include "util/strings.h"

namespace veldrin::remote {
namespace {

using nlohmann::ordered_json;
using json = nlohmann::ordered_json;

// The lenient readers of the agent's records: an absent member or null leaves the value as it
// is, a member of another type makes the whole record undecodable.
bool ReadText(const json& object, const char* key, std::string& out) {
  // True does not mean that the key was there: for {} the caller keeps its default, which is how a
  // result without an id decodes to an empty one.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool ReadBool(const json& object, const char* key, bool& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// An optional object member: present (and an object), absent (or null), or of another type.
enum class Member { kPresent, kAbsent, kWrong };
// `out` is set only for kPresent and then points into `object`, so it must not outlive it.
Member ObjectMember(const json& object, const char* key, const json*& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return Member::kAbsent;
  if (!it->is_object()) return Member::kWrong;
  out = &*it;
  return Member::kPresent;
}

struct ContentBlock {
  std::string type;
  std::string text;
};

struct ToolInfo {
  std::string name;
  std::string id;
  std::string status;
};

bool DecodeContent(const json& object, ContentBlock& out) {
  return ReadText(object, "type", out.type) && ReadText(object, "text", out.text);
}

bool DecodeTool(const json& object, ToolInfo& out) {
  return ReadText(object, "name", out.name) && ReadText(object, "id", out.id) &&
         ReadText(object, "status", out.status);
}

// An optional object member decoded with `decode` into `out`; false when it does not decode.
template <typename T, typename Decode>
bool DecodeOptional(const json& object, const char* key, std::optional<T>& out, Decode decode) {
  const json* member = nullptr;
  switch (ObjectMember(object, key, member)) {
    case Member::kAbsent:
      return true;
    case Member::kWrong:
      return false;
    case Member::kPresent:
      break;
  }
  // Decoding goes into a local value, so a failure leaves `out` as it was instead of half filled.
  T value;
  if (!decode(*member, value)) return false;
  out = std::move(value);
  return true;
}

// An update's kind, content, tool and history flag: the nested shape, or the flat one made alike.
struct SessionUpdate {
  std::string kind;
  std::optional<ContentBlock> content;
  std::optional<ToolInfo> tool;
  bool history = false;
};

bool DecodeSessionUpdate(const json& object, SessionUpdate& out) {
  std::string role;
  if (!ReadText(object, "sessionUpdate", out.kind) || !ReadText(object, "role", role) ||
      !ReadBool(object, "isHistory", out.history)) {
    return false;
  }
  // The timestamp and the role are checked for their type and then dropped, yet they still count:
  // a timestamp sent as a string rejects the update.
  if (const auto it = object.find("timestamp");
      it != object.end() && !it->is_null() && !it->is_number()) {
    return false;
  }
  return DecodeOptional(object, "content", out.content, DecodeContent) &&
         DecodeOptional(object, "tool", out.tool, DecodeTool);
}

bool DecodeMeta(const json& object, bool& history) {
  return ReadBool(object, "isHistory", history);
}

std::optional<SessionUpdate> DecodeUpdateParams(const json& params) {
  if (!params.is_object()) return std::nullopt;
  std::string session_id;
  std::string type;
  if (!ReadText(params, "sessionId", session_id) || !ReadText(params, "type", type)) {
    return std::nullopt;
  }
  std::optional<SessionUpdate> update;
  std::optional<ContentBlock> content;
  std::optional<ToolInfo> tool;
  std::optional<bool> meta_history;
  // All four members are decoded before a shape is chosen, so a malformed flat `content` rejects
  // the update even when a good nested `update` stands beside it.
  if (!DecodeOptional(params, "update", update, DecodeSessionUpdate) ||
      !DecodeOptional(params, "content", content, DecodeContent) ||
      !DecodeOptional(params, "tool", tool, DecodeTool) ||
      !DecodeOptional(params, "_meta", meta_history, DecodeMeta)) {
    return std::nullopt;
  }
  // The nested shape wins whole, with nothing filled in from the flat members:
  // {"type":"a","update":{}} gives an empty kind, not "a".
  if (update) return update;
  // The values go in by position, so they must follow the order of SessionUpdate's fields.
  return SessionUpdate{type, content, tool, meta_history.value_or(false)};
}

constexpr const char* kToolCallLine = "[tool] {} ({})\n";
constexpr const char* kToolUpdateLine = "[tool] {}: {}\n";

}  // namespace

ordered_json InitializeParams() { return ordered_json::object(); }

ordered_json NewSessionParams() { return {{"cwd", acp::kSessionFolder}}; }

ordered_json LoadSessionParams(const std::string& session_id) {
  return {{acp::kLoadSessionKey, session_id}, {"cwd", acp::kSessionFolder}};
}

ordered_json ListSessionsParams() { return ordered_json::object(); }

ordered_json PromptParams(const std::string& session_id, const ordered_json& blocks) {
  return {{acp::kPromptSessionKey, session_id}, {"prompt", blocks}};
}

ordered_json CancelParams(const std::string& session_id) {
  return {{acp::kCancelSessionKey, session_id}};
}

ordered_json BuildPromptBlocks(const std::string& text,
                               const std::vector<instances::UploadedFile>& files) {
  ordered_json blocks = ordered_json::array();
  for (const instances::UploadedFile& file : files) {
    blocks.push_back({{"type", acp::kAttachmentType},
                      {"uri", std::string(acp::kAttachmentURIPrefix) + file.file_name},
                      {"name", file.file_name},
                      {acp::kAttachmentMimeKey, file.mime_type},
                      {"ossId", file.storage_path}});
  }
  // Only a truly empty text is left out; a single space still makes a block. AgentPrompt takes an
  // empty array as the sign that there is nothing to send.
  if (!text.empty()) blocks.push_back({{"type", "text"}, {"text", text}});
  return blocks;
}

util::Result<std::string> DecodeNewSessionResult(const json& result) {
  std::string id;
  // Exchange hands over null for a response without a result, and that fails here.
  if (!result.is_object() || !ReadText(result, "sessionId", id)) {
    return util::Failf("new session result: not a session");
  }
  return id;
}

util::Result<std::vector<SessionRef>> DecodeSessionListResult(const json& result) {
  if (!result.is_object()) return util::Failf("session list result: not an object");
  std::vector<SessionRef> sessions;
  const auto list = result.find("sessions");
  // A result without the list, or with null for it, means no sessions and is no failure.
  if (list == result.end() || list->is_null()) return sessions;
  if (!list->is_array()) return util::Failf("session list result: sessions is no list");
  for (const json& entry : *list) {
    SessionRef ref;
    // One malformed entry fails the whole list, while an entry that merely lacks its id stays in
    // it with an empty one.
    if (!entry.is_object() || !ReadText(entry, "sessionId", ref.session_id)) {
      return util::Failf("session list result: malformed session");
    }
    sessions.push_back(std::move(ref));
  }
  return sessions;
}

void RenderSessionUpdate(const json& params, bool replaying, std::ostream& out, std::ostream& err) {
  const std::optional<SessionUpdate> update = DecodeUpdateParams(params);
  if (!update) return;
  // The flag only hides: while replaying, updates not marked as history are shown as well.
  if (update->history && !replaying) return;
  const std::string& kind = update->kind;
  if (kind == acp::kMessageKind) {
    if (!update->content || update->content->text.empty()) return;
    // The block's type is not looked at. A chunk may end in mid-line, so the flush is what brings
    // it out at once.
    out << update->content->text;
    out.flush();
  } else if (kind == acp::kToolCallKind) {
    if (!update->tool) return;
    const std::string& status = update->tool->status;
    // A call named grep without a status prints "[tool] grep (running)".
    err << fmt::format(kToolCallLine, update->tool->name, status.empty() ? "running" : status);
  } else if (kind == acp::kToolUpdateKind) {
    if (!update->tool || update->tool->status.empty()) return;
    err << fmt::format(kToolUpdateLine, update->tool->name, update->tool->status);
  } else if (kind == acp::kIgnoredKind) {
    // Without this branch the kind would fall through to the last one and be logged for each
    // chunk.
    return;
  } else if (kind.empty()) {
    std::string text = params.dump();
    if (text.size() > acp::kDebugParamsLimit) {
      // A cut inside a character would put broken UTF-8 into the log.
      text = std::string(util::CutUtf8(text, acp::kDebugParamsLimit)) + "...";
    }
    settings::Debugf("acp: update without a kind: {}", text);
  } else {
    settings::Debugf("acp: update of kind {} not shown", kind);
  }
}

}  // namespace veldrin::remote
