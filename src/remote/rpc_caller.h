#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "remote/instance_channel.h"
#include "util/error.h"

namespace veldrin::remote {

/// The one operation that code which only makes calls on an "fs" connection needs: a method and
/// its parameters in, the response's raw `result` out (empty when the response has none).
class RPCCaller {
 public:
  virtual ~RPCCaller() = default;
  virtual util::Result<std::string> Call(const std::string& method,
                                         const nlohmann::ordered_json& params) = 0;
};

/// An RPCClient it does not own, seen as an RPCCaller: calls and their failures pass unchanged.
class RPCClientRef final : public RPCCaller {
 public:
  explicit RPCClientRef(RPCClient& client) : client_(client) {}
  util::Result<std::string> Call(const std::string& method,
                                 const nlohmann::ordered_json& params) override {
    return client_.Call(method, params);
  }

 private:
  RPCClient& client_;
};

}  // namespace veldrin::remote
