#include <memory>

#include "remote/fs_frame.h"
#include "remote/instance_channel.h"

namespace veldrin::remote {
namespace {

// The joined client with the caller view over it; the channel closes with it.
class OwnedClient final : public RPCCaller {
 public:
  explicit OwnedClient(std::unique_ptr<RPCClient> client)
      : client_(std::move(client)), ref_(*client_) {}
  util::Result<std::string> Call(const std::string& method,
                                 const nlohmann::ordered_json& params) override {
    return ref_.Call(method, params);
  }
  void Close() { client_->Close(); }

 private:
  std::unique_ptr<RPCClient> client_;
  RPCClientRef ref_;
};

}  // namespace

util::Result<FsChannel> DialFsChannel(const util::Context& ctx, const std::string& id) {
  VELDRIN_TRY_ASSIGN(std::unique_ptr<RPCClient> client, DialInstanceChannel(ctx, id));
  auto owned = std::make_unique<OwnedClient>(std::move(client));
  OwnedClient* raw = owned.get();
  return FsChannel{std::move(owned), [raw] { raw->Close(); }};
}

}  // namespace veldrin::remote
