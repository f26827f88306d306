#include "client/api_call.h"

#include <nlohmann/json.hpp>

#include "client/rest_core.h"
#include "net/http_client.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "settings/log.h"
#include "util/json_fields.h"
#include "util/strings.h"
#include "util/url.h"

namespace veldrin::client {
namespace {

constexpr size_t kMaxReplyBytes = 1 << 20;
constexpr size_t kMaxErrorText = 500;
// The one refusal with a message of its own: API keys are not given to this client.
constexpr const char* kRefusalCode = "CLIENT_FORBIDDEN";
constexpr const char* kRefusalMarkers[] = {"not allowed", "client"};
constexpr const char* kRefusalDetailKey = "client_type";

const nlohmann::json* Member(const nlohmann::json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::string code_text(const nlohmann::json* raw) {
  if (raw == nullptr || raw->is_null()) return "";
  // Blanks inside the quotes are part of the code: a blank code is present, and no success.
  if (raw->is_string()) return raw->get<std::string>();
  return raw->dump();
}

std::string reply_code(std::string_view body) {
  auto v = util::ParseJSON(body);
  if (!v) return "";
  std::string code = code_text(Member(*v, "code"));
  if (code.empty()) {
    if (const auto* err = Member(*v, "error")) code = code_text(Member(*err, "code"));
  }
  return code;
}

std::string limit_text(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  const std::string_view cut = util::CutUtf8(text, max);
  return fmt::format("{} …({} more bytes)", cut, text.size() - cut.size());
}

// Reads a member that must be a text when present; false for another type.
bool TextMember(const nlohmann::json& v, const char* key, std::string& out) {
  const auto* m = Member(v, key);
  if (m == nullptr || m->is_null()) return true;
  if (!m->is_string()) return false;
  out = m->get<std::string>();
  return true;
}

bool IsKnownRefusal(std::string_view body) {
  auto v = util::ParseJSON(body);
  if (!v || !v->is_object()) return false;
  const nlohmann::json* nested = Member(*v, "error");
  auto pick = [&](const char* key) -> const nlohmann::json* {
    const nlohmann::json* top = Member(*v, key);
    const bool empty = top == nullptr || top->is_null() ||
                       (top->is_string() && top->get<std::string>().empty()) ||
                       (top->is_object() && top->empty());
    if (!empty || nested == nullptr) return top;
    return Member(*nested, key);
  };
  if (code_text(pick("code")) != kRefusalCode) return false;
  const nlohmann::json* message = pick("message");
  if (message != nullptr && message->is_string()) {
    const std::string text = message->get<std::string>();
    bool all = true;
    for (const char* marker : kRefusalMarkers) all = all && text.find(marker) != std::string::npos;
    if (all) return true;
  }
  const nlohmann::json* detail = pick("detail");
  if (detail != nullptr) {
    const nlohmann::json* mark = Member(*detail, kRefusalDetailKey);
    if (mark != nullptr && mark->is_string() && mark->get<std::string>() == "cli") return true;
  }
  return false;
}

util::Error StatusError(int status, std::string_view body) {
  if (IsKnownRefusal(body)) {
    return util::Error(
        "the platform does not issue API keys to the command-line client for this account",
        util::ErrorKind::kPermissionDenied);
  }
  if (status == 401 || status == 403) {
    return util::Error(
        fmt::format("API key request denied (status {}): {}", status, FormatAPIError(body)),
        util::ErrorKind::kHttp, status);
  }
  return util::Error(
      fmt::format("API key request failed (status {}): {}", status, FormatAPIError(body)),
      util::ErrorKind::kHttp, status);
}

util::Status ValidateEndpointURL(const std::string& url) {
  auto u = util::ParseUrl(url);
  if (!u) return util::Failf("invalid endpoint URL \"{}\"", url);
  if (u->scheme == "https") return {};
  if (u->scheme == "http" && util::IsLoopbackHost(u->host)) return {};
  return util::Failf("refusing endpoint URL \"{}\": https is required", url);
}

util::Result<std::string> DecodeKey(std::string_view body) {
  VELDRIN_TRY_ASSIGN(const nlohmann::json v, util::ParseJSON(body));
  VELDRIN_TRY(util::RequireObject(v, "API key reply"));
  std::string candidates[4];
  VELDRIN_TRY(util::ReadField(v, "key", candidates[0]));
  VELDRIN_TRY(util::ReadField(v, "api_key", candidates[1]));
  if (const auto* data = Member(v, "data"); data != nullptr && !data->is_null()) {
    VELDRIN_TRY(util::RequireObject(*data, "API key data"));
    VELDRIN_TRY(util::ReadField(*data, "key", candidates[2]));
    VELDRIN_TRY(util::ReadField(*data, "api_key", candidates[3]));
  }
  for (const auto& c : candidates) {
    if (!c.empty()) return c;
  }
  return std::string();
}

}  // namespace

bool IsSuccessCode(std::string_view code) {
  const std::string_view c = util::TrimSpace(code);
  return util::EqualFold(c, "SUCCESS") || util::EqualFold(c, "OK") || c == "0";
}

std::string FormatAPIError(std::string_view body) {
  const std::string_view trimmed = util::TrimSpace(body);
  if (trimmed.empty()) return "empty reply";
  std::string result;
  if (auto v = util::ParseJSON(trimmed); v && v->is_object()) {
    std::string code, message, nested_code, nested_message;
    bool ok = TextMember(*v, "code", code) && TextMember(*v, "message", message);
    if (ok) {
      if (const auto* err = Member(*v, "error"); err != nullptr && !err->is_null()) {
        ok = err->is_object() && TextMember(*err, "code", nested_code) &&
             TextMember(*err, "message", nested_message);
      }
    }
    if (ok) {
      if (code.empty()) code = nested_code;
      if (message.empty()) message = nested_message;
      if (!code.empty() && !message.empty()) {
        result = code + " — " + message;
      } else {
        result = code.empty() ? message : code;
      }
    }
  }
  if (result.empty()) result = util::Join(util::Fields(trimmed), " ");
  // The server's words reach the terminal: one line, no control sequence.
  return util::EscapeServerText(limit_text(result, kMaxErrorText));
}

std::string MaskToken(std::string_view token) {
  if (token.size() <= 8) return std::string(token.size(), '*');
  return std::string(token.substr(0, 4)) + "…" + std::string(token.substr(token.size() - 4));
}

util::Result<std::string> CallPlatformAPI(const util::Context& ctx, const std::string& base_url,
                                          const std::string& token) {
  if (base_url.empty()) return util::Failf("API key: no API base URL is configured");
  if (token.empty()) return util::Failf("API key: not signed in");
  VELDRIN_TRY(ValidateEndpointURL(base_url));
  const std::string endpoint = std::string(util::TrimRightChars(base_url, "/")) + kAPIKeyPath;
  settings::Debugf("API key request: POST {} (token {})", endpoint, MaskToken(token));
  net::HttpRequest req;
  req.method = "POST";
  req.url = endpoint;
  req.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + token, true}};
  req.max_reply_bytes = kMaxReplyBytes;
  auto resp = NewHTTPClient().Do(std::move(req), ctx);
  if (!resp) return util::Wrap(resp.error(), "request API key");
  const int status = resp->status;
  const std::string& body = resp->body;
  settings::Debugf("API key reply: status {}, {} bytes", status, body.size());
  const std::string code = reply_code(body);
  if (!code.empty() && !IsSuccessCode(code)) return util::Fail(StatusError(status, body));
  if (!code.empty() && (status < 200 || status > 299)) return util::Fail(StatusError(status, body));
  if (code.empty() && status >= 400) return util::Fail(StatusError(status, body));
  if (status == 200 || status == 201) {
    auto key = DecodeKey(body);
    if (!key) return util::Wrap(key.error(), "decode API key reply");
    if (key->empty()) return util::Failf("the platform's reply carries no API key");
    settings::Debugf("API key received");
    return key;
  }
  return util::Failf("API key request failed (status {}): {}", status, FormatAPIError(body));
}

std::string AppFilePath() {
  std::string dir = platform::GetEnv(kEndpointCacheVar);
  if (!dir.empty()) return dir;
  auto home = platform::HomeDir();
  if (!home) return "";
  return *home + "/" + kEndpointCacheFolder;
}

void ClearEndpointCache() {
  const std::string dir = AppFilePath();
  if (dir.empty()) return;
  auto names = platform::ListDir(dir);
  if (!names) return;
  const std::string prefix = kEndpointCachePrefix;
  for (const std::string& name : *names) {
    if (name.size() < prefix.size() + 5 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 5, 5, ".json") != 0) {
      continue;
    }
    std::string path = dir;
    path += "/";
    path += name;
    auto info = platform::StatPath(path);
    if (!info || !info->is_regular) continue;
    [[maybe_unused]] auto removed = platform::RemoveFile(path);
  }
}

}  // namespace veldrin::client
