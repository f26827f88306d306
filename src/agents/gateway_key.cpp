#include "agents/gateway_key.h"

#include "client/api_call.h"
#include "client/guards.h"
#include "settings/settings.h"

namespace veldrin::agents {

util::Result<std::string> FetchGatewayKey(const util::Context& ctx, const platform::Clock& clock) {
  VELDRIN_TRY(client::RequireBaseURL());
  VELDRIN_TRY(client::RequireLogin());
  const settings::ClientSettings& s = settings::Settings();
  return client::CallPlatformAPI(ctx.WithDeadline(clock.Now() + kGatewayKeyDeadline), s.base_url,
                                 s.access_token);
}

}  // namespace veldrin::agents
