#include "sessions/session_create.h"

#include <fmt/format.h>

#include <algorithm>

#include "client/rest_core.h"
#include "platform/env.h"
#include "sessions/names.h"
#include "settings/settings.h"
#include "util/strings.h"
#include "util/url.h"

namespace veldrin::sessions {
namespace {

template <size_t N>
bool OneOf(const std::string& word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

std::string ResolveSessionMode(const std::string& flag) {
  const std::string_view trimmed = util::TrimSpace(flag);
  if (!trimmed.empty()) return std::string(trimmed);
  return std::string(util::TrimSpace(platform::GetEnv(kModeVariable)));
}

Json BuildCreateBody(const CreateOptions& options) {
  // A sorted map, so that the members go out in ascending key order.
  nlohmann::json body = nlohmann::json::object();
  body["ttl"] = options.ttl;
  if (!options.name.empty()) body["name"] = options.name;
  if (!options.agent.empty()) body[kAgentKey] = options.agent;
  if (!options.prompt.empty()) body[kFirstMessageKey] = {{"text", options.prompt}};
  if (const std::string mode = ResolveSessionMode(options.mode); !mode.empty()) {
    body["mode"] = mode;
  }
  const std::string& environment =
      options.environment.empty() ? settings::Settings().session_env_value : options.environment;
  if (!environment.empty()) body[kEnvironmentKey] = environment;
  if (options.auto_publish) {
    nlohmann::json object = nlohmann::json::object();
    if (const auto it = body.find(kOptionSourceKey); it != body.end() && it->is_object()) {
      object = *it;
    }
    object[kOptionSwitchKey] = true;
    body[kOptionObjectKey] = std::move(object);
  }
  return Json(body);
}

util::Status WaitForSessionReady(const util::Context& ctx, const SessionIo& io,
                                 const std::string& id, SessionRecord& record) {
  *io.err << "Waiting for the session to be ready...\n";
  const std::string path = kSessionPrefix + util::PathEscape(id);
  std::string last_status;
  for (int poll = 0; poll < kReadyPolls; ++poll) {
    if (!io.clock->Sleep(kReadyPollInterval, ctx)) {
      return util::FailKind(util::ErrorKind::kCancelled,
                            "interrupted while waiting for the session");
    }
    const util::Status got =
        client::APIDo(ctx, "GET", path, std::nullopt,
                      [&record](std::string& body) { return DecodeSession(body, record); });
    // A failed poll is not reported; it still counts.
    if (!got) continue;
    const std::string status = record.session_status;
    if (status != last_status) *io.err << fmt::format("  status: {}\n", status);
    last_status = status;
    if (OneOf(status, kReadyStatuses)) return {};
    if (OneOf(status, kEndedStatuses)) {
      return util::Failf("the session ended with status \"{}\"", status);
    }
  }
  return util::FailKind(util::ErrorKind::kTimeout,
                        "session {} was not ready after {} polls (last status \"{}\")", id,
                        kReadyPolls, last_status);
}

util::Status RunSessionCreate(const util::Context& ctx, const SessionIo& io,
                              const CreateOptions& options) {
  SessionRecord record;
  if (auto st = client::APIDo(ctx, "POST", kSessionsPath, BuildCreateBody(options),
                              [&record](std::string& body) { return DecodeSession(body, record); });
      !st) {
    return util::Wrap(st.error(), "create session");
  }
  if (options.wait && !record.id.empty()) {
    SessionRecord polled;
    VELDRIN_TRY(WaitForSessionReady(ctx, io, record.id, polled));
    record = std::move(polled);
  }
  io.Print(EncodeSession(record));
  return {};
}

}  // namespace veldrin::sessions
