#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace veldrin::testing {

/// A model of the platform's cloud sessions on a FakePlatform: a create request that answers with
/// a scripted session, and sessions whose status advances one step
/// per GET. It serves the paths of sessions/names.h through FakePlatform::Handle; every request is
/// still recorded by the platform.
class FakeSessions {
 public:
  explicit FakeSessions(FakePlatform& platform);
  ~FakeSessions();
  FakeSessions(const FakeSessions&) = delete;
  FakeSessions& operator=(const FakeSessions&) = delete;

  /// The create request answers with this session (id "" for a reply without an id).
  void CreateAnswers(const std::string& id, const std::string& status = "pending");
  /// A session whose GETs answer the statuses in order, the last one repeating. A status of "!"
  /// answers 404 for that poll. `extra` members (a JSON object text) come with the first GET only.
  void AddSession(const std::string& id, std::vector<std::string> statuses,
                  const std::string& extra = "{}");
  /// How many GETs the session has had.
  size_t Polls(const std::string& id) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  FakePlatform* platform_ = nullptr;
};

}  // namespace veldrin::testing
