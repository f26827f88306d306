#pragma once

#include <istream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "platform/clock.h"
#include "util/context.h"
#include "util/error.h"
#include "util/json_reindenter.h"

namespace veldrin::client {

/// Replies are read up to this many bytes; a longer one is an error that says so.
inline constexpr size_t kMaxAPIReplyBytes = size_t{64} * 1024 * 1024;
/// Reply bodies quoted in errors are cut at this many bytes and followed by "...".
inline constexpr size_t kQuotedBodyBytes = 500;

/// The generic reply shape of many platform endpoints.
// The check sees nlohmann::json's noexcept destructor, which allocates while it takes nested
// values apart; running out of memory there ends the process, as it would anywhere else.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct ApiEnvelope {
  int64_t code = 0;
  nlohmann::json data;
  std::string message;
};
util::Result<ApiEnvelope> DecodeEnvelope(std::string_view body);

/// An optional JSON request body; records keep their declaration order.
using JSONBody = std::optional<nlohmann::ordered_json>;
/// Reads a successful, non-empty reply body into the caller's record; it may take the body's text
/// (move it) rather than copy it.
using ReplyDecoder = std::function<util::Status(std::string& body)>;

/// A reply returned without judging its status.
struct RawReply {
  std::string body;
  int status = 0;
};

struct APIClientOptions {
  std::string proxy;
  bool skip_tls_verify = false;
  /// Per attempt: connecting, redirects and reading the reply.
  util::Duration timeout = std::chrono::seconds(60);
  const platform::Clock* clock = &platform::SystemClock();
};

/// The authenticated client of the platform's REST API. Every request carries the access token
/// as a bearer token and as the cookie "token", and goes to the settings' base URL followed by
/// the path exactly as given (escapes such as "%2F" stay as they are).
class APIClient {
 public:
  explicit APIClient(const APIClientOptions& options);
  ~APIClient();

  /// Sends the request with up to four attempts (waits of 1, 2 and 4 seconds): transport errors
  /// are retried for GET and HEAD only; reply read errors and 429 for every method; 5xx for GET
  /// and HEAD, and 502, 503 and 504 for any method. A status from 400 on is an error; 4xx bodies
  /// are quoted, 5xx bodies only with the debug log on.
  util::Status Do(const util::Context& ctx, const std::string& method, const std::string& path,
                  const JSONBody& body, const ReplyDecoder& decode) const;
  /// `Do` with the reply kept as its JSON text, checked to hold one value and trimmed of the white
  /// space around it; a large reply is checked while it arrives instead of after.
  util::Status DoRawJSON(const util::Context& ctx, const std::string& method,
                         const std::string& path, const JSONBody& body, util::RawJSON* out) const;
  /// Sends once with the caller's body and content type, and returns the reply whatever its status.
  util::Result<RawReply> DoRaw(const util::Context& ctx, const std::string& method,
                               const std::string& path, std::istream* body,
                               const std::string& content_type) const;

 private:
  // A decoder also handed what the transport's check of the body on arrival found, if it ran.
  using CheckedDecoder =
      std::function<util::Status(std::string& body, std::optional<util::JSONCheck>& checked)>;
  util::Status Send(const util::Context& ctx, const std::string& method, const std::string& path,
                    const JSONBody& body, const CheckedDecoder& decode, bool check_json) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A new client for the sign-in side of the platform: the proxy of the settings (the
/// environment's when none is set), the logging transport and a time-out of 10 seconds.
net::HttpClient NewHTTPClient();

/// The process-wide client, built on first use from the settings of that moment.
APIClient& SharedAPIClient();

util::Status APIDo(const util::Context& ctx, const std::string& method, const std::string& path,
                   const JSONBody& body = std::nullopt, const ReplyDecoder& decode = nullptr);
/// Keeps the reply as its JSON text (checked to be JSON, and marked so; not interpreted).
util::Status APIDo(const util::Context& ctx, const std::string& method, const std::string& path,
                   const JSONBody& body, util::RawJSON* out);
util::Status APIDo(const util::Context& ctx, const std::string& method, const std::string& path,
                   const JSONBody& body, nlohmann::json* out);
util::Result<RawReply> APIDoRaw(const util::Context& ctx, const std::string& method,
                                const std::string& path, std::istream* body,
                                const std::string& content_type);

/// The decoder into a parsed JSON value.
ReplyDecoder JSONDecoder(nlohmann::json* out);

/// The cookie value as a cookie may carry it: bytes outside the allowed set are dropped, and a
/// value with a blank or a comma is quoted.
std::string SanitizeCookieValue(std::string_view value);

}  // namespace veldrin::client
