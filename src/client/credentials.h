#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "util/error.h"

namespace veldrin::client {

/// The stored tokens of the signed-in user, bound to the API base URL they were obtained from.
struct Credentials {
  std::string access_token;
  std::string refresh_token;  // empty: the login cannot be renewed
  int64_t expires_at = 0;     // Unix seconds; 0: unknown, the token's "exp" claim decides
  std::string base_url;
};

/// The credentials file's name in the configuration folder.
inline constexpr const char* kCredentialsFileName = "credentials.json";
/// The platform's OAuth token endpoint, appended to the API base URL, and this program's client
/// identifier there; the login flow uses the same two.
inline constexpr const char* kTokenPath = "/oauth/token";
inline constexpr const char* kOAuthClientID = "veldrin-cli";

/// settings::ConfigDir() joined with the credentials file name.
std::string CredentialsPath();

/// The compact JSON of the record: access_token, refresh_token, expires_at, base_url.
std::string EncodeCredentials(const Credentials& creds);
/// Reads the record; unknown keys are ignored and missing ones stay empty.
util::Result<Credentials> DecodeCredentials(std::string_view json);

/// The stored record. A symbolic link, a file of another user or one that others may access is
/// refused without being read. After a renewal that could not be saved, the renewed record of
/// this process is given instead of the file's.
util::Result<Credentials> LoadCredentials();
/// Stores the record owner-only (folder 0700, file 0600), replacing the file atomically.
util::Status SaveCredentials(const Credentials& creds);
/// Makes the configuration folder ready for SaveCredentials, so that a login can fail before
/// the browser opens rather than after.
util::Status PrepareCredentialsFolder();
/// Removes the stored record, and the temporary files killed writes left in the configuration
/// folder (see RemoveStaleTempFiles); a missing file gives a kNotFound error.
util::Status DeleteCredentials();

struct FreshToken {
  std::string token;
  bool ok = false;
};

/// The stored access token for the base URL, refreshed first when it expires within 60 seconds.
/// Never fails: no usable login gives an empty token and ok false; a failed refresh also sets
/// `refresh_failed` in the settings. Renewed tokens that cannot be saved give one warning line
/// on standard error (the file and the reason) and still serve the rest of the process.
FreshToken EnsureFreshToken(const util::Context& ctx, const std::string& base_url,
                            const platform::Clock& clock = platform::SystemClock());

/// Renews the tokens with the refresh-token grant at the base URL's token endpoint. Nothing is
/// stored. A reply without a refresh token keeps the given one; one without an access token is a
/// failure.
util::Result<Credentials> RefreshToken(const util::Context& ctx, const std::string& base_url,
                                       const std::string& refresh_token,
                                       const platform::Clock& clock = platform::SystemClock());

}  // namespace veldrin::client
