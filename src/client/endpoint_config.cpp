/*
 * Builds one JSON document from the process settings and prints it for another program.
 * NewEndpointConfigCommand wires a hidden command to RunEndpointConfig, which checks base URL and
 * login, encodes EndpointConfigDocument and writes it as one line. The document reads the settings
 * as they stand, so they have to be resolved before the command runs.
 */
#include "client/endpoint_config.h"

#include "client/guards.h"
#include "client/resolve.h"
#include "settings/settings.h"
#include "shell/build_info.h"
#include "util/json_writer.h"

namespace veldrin::client {
namespace {

// duration_cast drops the fraction: 1500 microseconds give 1.
int64_t Millis(util::Duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

nlohmann::json EndpointConfigDocument() {
  const settings::ClientSettings& s = settings::Settings();
  return nlohmann::json{
      {"version", 1},
      {"clientVersion", shell::CurrentVersionString()},
      {"baseUrl", s.base_url},
      {"webUrl", WebURL()},
      {"wsUrl", WebsocketURL(kRealtimePath)},
      {"token", s.access_token},
      {"expiresAt", nullptr},
      {"proxy", {{"url", s.proxy}}},
      {"tls", {{"insecureSkipVerify", s.skip_tls_verify}}},
      {"timeout", {{"requestMs", Millis(s.timeout)}, {"idleMs", Millis(s.idle_timeout)}}},
      {"cache", {{"ttl", 3600}}},
  };
}

util::Status RunEndpointConfig(std::ostream& out) {
  if (auto st = RequireBaseURL(); !st) return st;
  if (auto st = RequireLogin(); !st) return st;
  // Encoding is finished before the first byte goes out, so a failure up to here leaves the output
  // empty.
  auto text = util::EncodeJSON(EndpointConfigDocument());
  if (!text) return util::Wrap(text.error(), "encode endpoint configuration");
  out << *text << "\n";
  // Buffered text may fail only when flushed, so the stream is tested after this.
  out.flush();
  if (!out)
    return util::FailKind(util::ErrorKind::kIo, "write endpoint configuration: output failed");
  return {};
}

std::unique_ptr<cli::Command> NewEndpointConfigCommand() {
  auto cmd = std::make_unique<cli::Command>(kEndpointConfigWord,
                                            "Print the endpoint configuration for another program");
  cmd->hidden = true;
  cmd->run = [](cli::Command& c, const cli::Args&, const cli::RunContext&) {
    return RunEndpointConfig(c.OutOrStdout());
  };
  return cmd;
}

}  // namespace veldrin::client
