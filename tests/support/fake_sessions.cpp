/*
 * Serves session creation and status polling from scripted data. CreateAnswers and AddSession fill
 * the shared Impl, and the platform's handlers read it under its mutex. Creating a session does
 * not make it pollable: a test also calls AddSession with the same id.
 */
#include "support/fake_sessions.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "sessions/names.h"
#include "util/url.h"

namespace veldrin::testing {

struct FakeSessions::Impl {
  struct Session {
    std::vector<std::string> statuses;
    nlohmann::json extra;
    // Both the count of GETs and the position in statuses.
    size_t polls = 0;
  };
  mutable std::mutex mu;
  nlohmann::json created = nlohmann::json::object();
  std::map<std::string, Session> sessions;
};

FakeSessions::FakeSessions(FakePlatform& platform) : impl_(std::make_shared<Impl>()) {
  std::weak_ptr<Impl> weak = impl_;
  platform.Handle("POST", sessions::kSessionsPath, [weak](const RecordedRequest&) {
    auto impl = weak.lock();
    std::lock_guard lock(impl->mu);
    return FakeReply{201, impl->created.dump()};
  });
  platform_ = &platform;
}

FakeSessions::~FakeSessions() = default;

void FakeSessions::CreateAnswers(const std::string& id, const std::string& status) {
  std::lock_guard lock(impl_->mu);
  impl_->created = {{"id", id}, {"name", "created"}, {"session_status", status}};
}

void FakeSessions::AddSession(const std::string& id, std::vector<std::string> statuses,
                              const std::string& extra) {
  {
    std::lock_guard lock(impl_->mu);
    // Adding an id again replaces its script and starts its polls from 0.
    impl_->sessions[id] = {std::move(statuses), nlohmann::json::parse(extra), 0};
  }
  std::weak_ptr<Impl> weak = impl_;
  platform_->Handle(
      "GET", sessions::kSessionPrefix + util::PathEscape(id), [weak, id](const RecordedRequest&) {
        auto impl = weak.lock();
        std::lock_guard lock(impl->mu);
        Impl::Session& s = impl->sessions[id];
        // With statuses {"pending", "running"}, polls 0, 1 and 2 answer pending, running, running.
        const std::string status =
            s.statuses.empty() ? "" : s.statuses[std::min(s.polls, s.statuses.size() - 1)];
        nlohmann::json reply = {{"id", id}, {"session_status", status}};
        // Members in extra replace those of the same name. A first status of "!" still uses up
        // this poll, so extra is then not sent.
        if (s.polls == 0) reply.update(s.extra);
        ++s.polls;
        if (status == "!") return FakeReply{404, "{}"};
        return FakeReply{200, reply.dump()};
      });
}

size_t FakeSessions::Polls(const std::string& id) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->sessions.find(id);
  return it == impl_->sessions.end() ? 0 : it->second.polls;
}

}  // namespace veldrin::testing
