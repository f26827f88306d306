/*
 * Answers instance and operation requests on a fake platform from a small in-memory model. The
 * constructor registers the list and create paths, and adding an instance or operation registers
 * the paths of that entry. The handlers and the test's setters share one Impl, and its mutex
 * guards each access because requests may arrive while the test changes the model. Progress is
 * driven by requests rather than by time: each status read moves a script one step on.
 */
#include "support/fake_computer.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "instances/names.h"
#include "util/url.h"

namespace veldrin::testing {

struct FakeComputer::Impl {
  struct Instance {
    std::string id;
    std::string state;
    std::string eip_address;
    std::vector<std::string> after_action;
    // Index of the next entry of after_action to read; it keeps growing past the end, and Poll
    // clamps it.
    size_t step = 0;
    bool acted = false;
    size_t polls = 0;
  };
  struct Operation {
    std::vector<std::string> statuses;
    std::string error;
    size_t next = 0;
  };

  mutable std::mutex mu;
  std::vector<Instance> instances;
  std::map<std::string, Operation> operations;
  // The operation that create and lifecycle answers name; while it is empty they carry no
  // operationId.
  std::string operation_id;
  bool top_level = false;

  // The caller must hold mu. The pointer is good only until instances grows, so handlers look the
  // id up again on each request instead of keeping a pointer.
  Instance* Find(const std::string& id) {
    for (Instance& i : instances) {
      if (i.id == id) return &i;
    }
    return nullptr;
  }

  // The state a poll reads: after an action the next scripted state, else the current one.
  std::string Poll(Instance& i) {
    ++i.polls;
    if (i.acted && !i.after_action.empty()) {
      // With the states {"starting", "running"}, the first poll after a resume reads index 0,
      // "starting", and the second index 1, "running". The third has step 2, clamped to 1, so it
      // reads "running" again. The state is stored, so the instance list shows it too.
      i.state = i.after_action[std::min(i.step, i.after_action.size() - 1)];
      ++i.step;
    }
    return i.state;
  }
};

FakeReply PlatformOk(const nlohmann::json& data) {
  return FakeReply{200, nlohmann::json{{"code", 0}, {"data", data}, {"message", "ok"}}.dump()};
}

FakeComputer::FakeComputer(FakePlatform& platform) : impl_(std::make_shared<Impl>()) {
  std::weak_ptr<Impl> weak = impl_;
  platform.Handle("GET", instances::kInstancesPath, [weak](const RecordedRequest&) {
    auto impl = weak.lock();
    std::lock_guard lock(impl->mu);
    nlohmann::json list = nlohmann::json::array();
    // Listing reads the stored state without calling Poll, so it neither advances a script nor
    // counts as a poll.
    for (const auto& i : impl->instances) {
      nlohmann::json item = {{"id", i.id}, {"state", i.state}};
      if (!i.eip_address.empty()) item["eipAddress"] = i.eip_address;
      list.push_back(item);
    }
    // This shape skips the envelope altogether: there is no code, message or total beside the
    // instances.
    if (impl->top_level) return FakeReply{200, nlohmann::json{{"instances", list}}.dump()};
    return PlatformOk({{"instances", list}, {"total", list.size()}});
  });
  // Creating only acknowledges the request; no instance joins the list until the test calls
  // AddInstance.
  platform.Handle("POST", instances::kInstancesPath, [weak](const RecordedRequest&) {
    auto impl = weak.lock();
    std::lock_guard lock(impl->mu);
    nlohmann::json data = {{"status", "creating"}};
    if (!impl->operation_id.empty()) data["operationId"] = impl->operation_id;
    return PlatformOk(data);
  });
  // Held without ownership: AddInstance and AddOperation register more paths through it, so the
  // platform must still exist when they are called.
  platform_ = &platform;
}

FakeComputer::~FakeComputer() = default;

void FakeComputer::AddInstance(const std::string& id, const std::string& state,
                               const std::string& eip_address) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->instances.push_back({id, state, eip_address});
  }
  std::weak_ptr<Impl> weak = impl_;
  // Only the path uses the escaped id; the handlers capture the raw one, which is what Find
  // compares.
  const std::string path = instances::kInstancePrefix + util::PathEscape(id);
  platform_->Handle("GET", path, [weak, id](const RecordedRequest&) {
    auto impl = weak.lock();
    std::lock_guard lock(impl->mu);
    Impl::Instance* i = impl->Find(id);
    return PlatformOk({{"id", id}, {"state", impl->Poll(*i)}});
  });
  for (const char* suffix : {instances::kResumeSuffix, instances::kRebootSuffix}) {
    platform_->Handle("POST", path + suffix, [weak, id](const RecordedRequest&) {
      auto impl = weak.lock();
      std::lock_guard lock(impl->mu);
      Impl::Instance* i = impl->Find(id);
      i->acted = true;
      // Starting over at step 0 makes a second resume or reboot replay the scripted states from
      // the first.
      i->step = 0;
      nlohmann::json data = {{"status", "accepted"}};
      if (!impl->operation_id.empty()) data["operationId"] = impl->operation_id;
      return PlatformOk(data);
    });
  }
  // These four actions leave acted and step alone, so they do not start the scripted states; a
  // later poll shows no effect of them.
  for (const char* suffix : {instances::kReleaseSuffix, instances::kWakeupSuffix,
                             instances::kSuspendSuffix, instances::kUpgradeSuffix}) {
    platform_->Handle("POST", path + suffix, [weak, id](const RecordedRequest&) {
      auto impl = weak.lock();
      std::lock_guard lock(impl->mu);
      nlohmann::json data = {{"instanceId", id}, {"status", "accepted"}};
      if (!impl->operation_id.empty()) data["operationId"] = impl->operation_id;
      return PlatformOk(data);
    });
  }
}

void FakeComputer::StatesAfterAction(const std::string& id, std::vector<std::string> states) {
  std::lock_guard lock(impl_->mu);
  impl_->Find(id)->after_action = std::move(states);
}

void FakeComputer::ListAtTopLevel(bool top_level) {
  std::lock_guard lock(impl_->mu);
  impl_->top_level = top_level;
}

void FakeComputer::AddOperation(const std::string& id, std::vector<std::string> statuses,
                                const std::string& error) {
  {
    std::lock_guard lock(impl_->mu);
    // Adding an id again replaces its statuses and restarts at the first, since next goes back to
    // 0.
    impl_->operations[id] = {std::move(statuses), error};
    impl_->operation_id = id;
  }
  std::weak_ptr<Impl> weak = impl_;
  platform_->Handle("GET", instances::kOperationPrefix + util::PathEscape(id),
                    [weak, id](const RecordedRequest&) {
                      auto impl = weak.lock();
                      std::lock_guard lock(impl->mu);
                      Impl::Operation& op = impl->operations[id];
                      // With two statuses, polls read index 0, then 1, then 1 again, as next is
                      // clamped to the last entry. The error text goes out with every status, not
                      // just the final one.
                      const std::string status =
                          op.statuses[std::min(op.next, op.statuses.size() - 1)];
                      ++op.next;
                      return PlatformOk({{"id", id}, {"status", status}, {"error", op.error}});
                    });
}

size_t FakeComputer::Polls(const std::string& id) const {
  std::lock_guard lock(impl_->mu);
  const Impl::Instance* i = impl_->Find(id);
  return i == nullptr ? 0 : i->polls;
}

}  // namespace veldrin::testing
