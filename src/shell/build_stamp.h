#pragma once

namespace veldrin::shell {

/// The texts fixed when the program is built: the client version (overridable when the build is
/// configured), the source commit and the build time in RFC 3339 form, UTC.
extern const char* const ClientVersion;
extern const char* const BuildCommit;
extern const char* const BuildTime;
/// The npm registry chosen when the client was built: https (or http on a loopback host), without
/// a trailing "/".
extern const char* const DefaultNpmRegistry;

}  // namespace veldrin::shell
