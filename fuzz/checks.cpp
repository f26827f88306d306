/*
 * Keeps the table that pairs names with check functions, and turns a failed check's error into a
 * message on stderr and an abort.
 */
#include "checks.h"

#include <cstdio>
#include <cstdlib>

namespace veldrin::fuzz {

using util::Status;

const std::vector<NamedCheck>& AllChecks() {
  // Built on the first call and shared by later ones, so the returned reference stays good after
  // the call.
  static const std::vector<NamedCheck> checks = {
      {"dotenv", CheckDotEnv},
      {"jwt", CheckJwt},
      {"base64url", CheckBase64Url},
      {"semver", CheckSemVer},
      {"duration", CheckDuration},
      {"url", CheckUrl},
      {"url_decode", CheckUrlDecode},
      {"json_text", CheckJsonText},
      {"json_reindent", CheckJsonReindent},
      {"site_selection", CheckSiteSelection},
      {"time_text", CheckTimeText},
      {"catalog", CheckCatalog},
      {"channel_message", CheckChannelMessage},
      {"channel_rpc", CheckChannelRPC},
      {"instance_rpc", CheckInstanceRPC},
      {"exec_output", CheckExecOutput},
  };
  return checks;
}

void RequireHolds(const Status& status) {
  if (status) return;
  std::fprintf(stderr, "property failed: %s\n", status.error().Text().c_str());
  std::abort();
}

}  // namespace veldrin::fuzz
