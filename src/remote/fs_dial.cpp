#include <memory>

#include "remote/fs_frame.h"
#include "remote/instance_channel.h"

namespace veldrin::remote {

util::Result<FsChannel> DialFsChannel(const util::Context& ctx, const std::string& id) {
  VELDRIN_TRY_ASSIGN(std::unique_ptr<RPCClient> dialled, DialInstanceChannel(ctx, id));
  std::shared_ptr<RPCClient> client = std::move(dialled);
  // The close owns the client, so the caller's reference stays good as long as the channel does.
  return FsChannel{std::make_unique<RPCClientRef>(*client), [client] { client->Close(); }};
}

}  // namespace veldrin::remote
