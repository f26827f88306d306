#pragma once

#include <string>

#include "util/duration.h"

namespace veldrin::settings {

/// The per-process settings every command reads. Filled by ResolveSettings before each command;
/// the site step and the credential store write the fields they own.
struct ClientSettings {
  std::string base_url;      // API base URL without a trailing "/"
  std::string access_token;  // bearer token; empty means not signed in
  std::string output_mode;   // result printer mode
  std::string proxy;         // proxy setting as given, empty for none
  bool debug = false;
  bool skip_tls_verify = false;
  util::Duration timeout{0};
  util::Duration idle_timeout{0};
  std::string session_env_value;
  std::string scope;  // scope claim of the access token
  bool refresh_failed = false;
};

/// The process-wide settings record.
ClientSettings& Settings();

}  // namespace veldrin::settings
