#include "agents/opencode_config.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "util/json_writer.h"
#include "util/strings.h"
#include "util/url.h"

namespace veldrin::agents {
namespace {

// Settings of the agent's configuration schema that every launch fixes.
constexpr std::string_view kSchemaAddress = "https://opencode.ai/config.json";
constexpr std::string_view kAutoUpdateKey = "autoupdate";
constexpr std::string_view kShareKey = "share";
constexpr std::string_view kShareDisabled = "disabled";
constexpr std::string_view kDisabledProvidersKey = "disabled_providers";
// The agent's own hosted provider: every model goes through the gateway instead.
constexpr std::string_view kAgentHostedProvider = "opencode";
constexpr std::string_view kProviderKey = "provider";
constexpr std::string_view kSmallModelKey = "small_model";
static_assert(kAutoUpdateKey.size() == 10 && kShareDisabled.size() == 8 &&
              kDisabledProvidersKey.size() == 18 && kAgentHostedProvider.size() == 8 &&
              kProviderKey.size() == 8 && kSmallModelKey.size() == 11);

util::Error EmptyTokenError() { return util::Error("the gateway token is empty"); }

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ParseUrl keeps escapes as written; a URL reference also needs each "%" to begin an escape.
util::Result<util::Url> ParseUrlReference(const std::string& text) {
  auto url = util::ParseUrl(text);
  if (!url) return url;
  for (const std::string* part : {&url->path, &url->fragment}) {
    const std::string& s = *part;
    for (size_t i = s.find('%'); i != std::string::npos; i = s.find('%', i + 1)) {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return util::FailKind(util::ErrorKind::kParse, "parse \"{}\": invalid URL escape \"{}\"",
                              text, s.substr(i, 3));
      }
    }
  }
  return url;
}

// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  auto drop_last_segment = [&out] {
    const size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./") || in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      drop_last_segment();
    } else if (in == "/..") {
      in = "/";
      drop_last_segment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const size_t end = in.find('/', 1);
      const size_t n = end == std::string_view::npos ? in.size() : end;
      out.append(in.substr(0, n));
      in.remove_prefix(n);
    }
  }
  return out;
}

// The provider path (empty or validated, so without scheme and host) as a reference resolved
// against the gateway URL, by RFC 3986, section 5.2.
util::Result<std::string> ResolveProviderURL(const util::Url& gateway, const std::string& path) {
  util::Url target = gateway;
  if (path.empty()) {
    target.path = RemoveDotSegments(gateway.path);
    return target.String();
  }
  auto ref = ParseUrlReference(path);
  if (!ref) return util::Fail(ref.error());
  target.path = RemoveDotSegments(ref->path);
  target.query = ref->query;
  target.force_query = ref->force_query;
  target.fragment = ref->fragment;
  target.has_fragment = ref->has_fragment;
  return target.String();
}

}  // namespace

util::Status ValidateBaseURLPath(const std::string& path) {
  if (path.empty()) return {};
  auto refuse = [&path](std::string_view why) {
    return util::FailKind(util::ErrorKind::kInvalidArgument, "base URL path \"{}\" {}", path, why);
  };
  if (path.front() != '/') return refuse("must begin with \"/\"");
  if (path.substr(0, 2) == "//") return refuse("must not begin with \"//\"");
  if (path.find("://") != std::string::npos) return refuse("must not contain \"://\"");
  for (const std::string& piece : util::Split(path, '/')) {
    if (piece == "..") return refuse("must not contain a \"..\" segment");
  }
  if (path.find("//") != std::string::npos) return refuse("must not contain \"//\"");
  if (auto ref = ParseUrlReference(path); !ref) {
    return util::Wrap(ref.error(), fmt::format("base URL path \"{}\"", path));
  }
  return {};
}

util::Result<std::string> BuildOpencodeConfig(const std::string& gateway_base_url,
                                              const std::string& token,
                                              const std::vector<OpencodeProviderSpec>& providers,
                                              const std::string& small_model) {
  if (token.empty()) return util::Fail(EmptyTokenError());
  auto gateway = ParseUrlReference(std::string(util::TrimRightChars(gateway_base_url, "/")));
  if (!gateway) {
    return util::Wrap(gateway.error(), fmt::format("gateway base URL \"{}\"", gateway_base_url));
  }
  if (gateway->scheme.empty() || gateway->host.empty()) {
    return util::FailKind(util::ErrorKind::kInvalidArgument,
                          "gateway base URL \"{}\" has no scheme or host", gateway_base_url);
  }
  nlohmann::json section = nlohmann::json::object();
  for (const OpencodeProviderSpec& provider : providers) {
    if (!provider.enabled) continue;
    if (auto valid = ValidateBaseURLPath(provider.base_url_path); !valid) {
      return util::Wrap(valid.error(), fmt::format("provider \"{}\"", provider.id));
    }
    auto url = ResolveProviderURL(*gateway, provider.base_url_path);
    if (!url) return util::Wrap(url.error(), fmt::format("provider \"{}\"", provider.id));
    nlohmann::json entry;
    entry["options"]["baseURL"] = *url;
    entry["options"]["apiKey"] = token;
    if (!provider.npm.empty()) entry["npm"] = provider.npm;
    if (!provider.models.empty()) {
      nlohmann::json& models = entry["models"];
      for (const OpencodeModelSpec& model : provider.models) {
        nlohmann::json& member = models[model.id] = nlohmann::json::object();
        if (!model.label.empty()) member["name"] = model.label;
      }
    }
    section[provider.id] = std::move(entry);
  }
  nlohmann::json root;
  root["$schema"] = kSchemaAddress;
  root[kAutoUpdateKey] = false;
  root[kShareKey] = kShareDisabled;
  root[kDisabledProvidersKey] = nlohmann::json::array({kAgentHostedProvider});
  root[kProviderKey] = std::move(section);
  if (!small_model.empty()) root[kSmallModelKey] = small_model;
  return util::EncodeJSON(root);
}

util::Result<std::string> BuildOpencodeAuthEntry(
    const std::string& token, const std::vector<OpencodeProviderSpec>& providers) {
  if (token.empty()) return util::Fail(EmptyTokenError());
  nlohmann::json auth = nlohmann::json::object();
  for (const OpencodeProviderSpec& provider : providers) {
    if (!provider.enabled) continue;
    auth[provider.id] = {{"type", "api"}, {"key", token}};
  }
  return util::EncodeJSON(auth);
}

}  // namespace veldrin::agents
