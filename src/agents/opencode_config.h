#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace veldrin::agents {

/// One model of a provider in the npm agent's configuration document.
struct OpencodeModelSpec {
  std::string id;  // within its provider: "gpt-5.5" for the catalogue id "openai/gpt-5.5"
  std::string label;
};

/// One gateway provider with its models, in the order of the agent's providers.
struct OpencodeProviderSpec {
  std::string id;
  std::string base_url_path;  // the route on the gateway, such as "/v1"; may be empty
  std::string protocol;       // carried, written to neither document
  bool enabled = false;       // a disabled provider is left out of both documents
  std::string npm;            // the package the agent loads for the provider; may be empty
  std::vector<OpencodeModelSpec> models;
};

/// Accepts an empty path or an absolute path of the gateway: it begins with "/" but not "//",
/// holds no "://", no ".." segment and no "//", and parses as a URL reference. The error names
/// the path.
util::Status ValidateBaseURLPath(const std::string& path);

/// The npm agent's configuration document: compact JSON with sorted keys, fixed settings (no
/// self-update, no sharing, the agent's own hosted provider off, the schema address), one entry
/// per enabled provider with its base URL (its path resolved against the gateway URL), the token
/// as API key, its npm package and its models, and the small model when not empty. A later
/// provider or model with the same id replaces the earlier one. Fails, with no document, on an
/// empty token, a gateway URL without scheme and host, or an enabled provider's bad path.
util::Result<std::string> BuildOpencodeConfig(const std::string& gateway_base_url,
                                              const std::string& token,
                                              const std::vector<OpencodeProviderSpec>& providers,
                                              const std::string& small_model);

/// The npm agent's credentials document: {"<provider id>":{"key":token,"type":"api"}} for every
/// enabled provider, compact with sorted keys; "{}" when none is enabled. Fails on an empty
/// token. Provider paths are not checked here.
util::Result<std::string> BuildOpencodeAuthEntry(
    const std::string& token, const std::vector<OpencodeProviderSpec>& providers);

}  // namespace veldrin::agents
