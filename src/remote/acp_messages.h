#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "instances/upload.h"
#include "util/error.h"

namespace veldrin::remote {

/// The parameters of each request the client makes.
nlohmann::ordered_json InitializeParams();
nlohmann::ordered_json NewSessionParams();
nlohmann::ordered_json LoadSessionParams(const std::string& session_id);
nlohmann::ordered_json ListSessionsParams();
/// The session id and the content blocks; see BuildPromptBlocks.
nlohmann::ordered_json PromptParams(const std::string& session_id,
                                    const nlohmann::ordered_json& blocks);
nlohmann::ordered_json CancelParams(const std::string& session_id);

/// The content of a prompt: one attachment block per file, in order, then a text block when the
/// text is not empty. Empty when there is neither.
nlohmann::ordered_json BuildPromptBlocks(const std::string& text,
                                         const std::vector<instances::UploadedFile>& files);

/// A session as the agent lists it.
struct SessionRef {
  std::string session_id;
};

/// The new session's id from its result, as given (also when empty); fails when the result is no
/// object or its id is no text.
util::Result<std::string> DecodeNewSessionResult(const nlohmann::ordered_json& result);
/// The listed sessions in the agent's order; fails when the result or an entry is malformed.
util::Result<std::vector<SessionRef>> DecodeSessionListResult(const nlohmann::ordered_json& result);

/// Shows one session update: message text on `out` exactly as it came (flushed, no newline
/// added), tool lines on `err`, anything else on the debug log. History is shown only while
/// `replaying`; parameters that do not decode show nothing.
void RenderSessionUpdate(const nlohmann::ordered_json& params, bool replaying, std::ostream& out,
                         std::ostream& err);

}  // namespace veldrin::remote
