#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace veldrin::testing {

/// A 200 reply in the platform's envelope: {"code":0,"data":…,"message":"ok"}.
FakeReply PlatformOk(const nlohmann::json& data);

/// A model of the platform's cloud computers on a FakePlatform: instances whose state advances one
/// step per poll after a resume or reboot, operations that answer a sequence of statuses, and the
/// two shapes of the instance list. It serves the paths of instances/names.h through
/// FakePlatform::Handle; every request is still recorded by the platform.
class FakeComputer {
 public:
  explicit FakeComputer(FakePlatform& platform);
  ~FakeComputer();
  FakeComputer(const FakeComputer&) = delete;
  FakeComputer& operator=(const FakeComputer&) = delete;

  /// Adds an instance to the list, served at its escaped single-instance path with its resume,
  /// reboot, release, wakeup, suspend and upgrade requests.
  void AddInstance(const std::string& id, const std::string& state,
                   const std::string& eip_address = "");
  /// The states that the instance's polls read after its next resume or reboot, one per poll; the
  /// last one stays.
  void StatesAfterAction(const std::string& id, std::vector<std::string> states);
  /// Lists the instances at the top level instead of under `data`.
  void ListAtTopLevel(bool top_level);
  /// An operation whose polls answer the statuses in order, the last one repeating, with `error`
  /// as its failure text. The lifecycle and create requests name the last one added as their
  /// operationId.
  void AddOperation(const std::string& id, std::vector<std::string> statuses,
                    const std::string& error = "");
  /// How many times the instance's state was read since it was added.
  size_t Polls(const std::string& id) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  FakePlatform* platform_ = nullptr;
};

}  // namespace veldrin::testing
