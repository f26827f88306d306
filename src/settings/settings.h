#pragma once

#include <string>

#include "util/duration.h"

namespace veldrin::settings {

/// The per-process settings every command reads. Filled by ResolveSettings before each command;
/// the site step and the credential store write the fields they own.
struct ClientSettings {
  std::string BaseURL;      // API base URL without a trailing "/"
  std::string AccessToken;  // bearer token; empty means not signed in
  std::string OutputMode;   // result printer mode
  std::string Proxy;        // proxy setting as given, empty for none
  bool Debug = false;
  bool SkipTLSVerify = false;
  util::Duration Timeout{0};
  util::Duration IdleTimeout{0};
  std::string SessionEnvValue;
  std::string Scope;  // scope claim of the access token
  bool refreshFailed = false;
};

/// The process-wide settings record.
ClientSettings& Settings();

}  // namespace veldrin::settings
