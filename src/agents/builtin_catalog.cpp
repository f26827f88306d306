#include <string>
#include <string_view>

#include "agents/catalog_load.h"
#include "shell/build_stamp.h"

namespace veldrin::agents {
namespace {

// The registry is the build's setting; it takes the place of the marker when the document is
// asked for.
constexpr std::string_view kRegistryMarker = "@NPM_REGISTRY@";

constexpr std::string_view kBuiltinCatalog =
    R"yaml(# The agents this client runs when no catalogue file replaces this document.
version: 3
defaultAgent: opencode
agents:
  opencode:
    kind: opencode
    label: opencode
    runtime:
      package: opencode-ai
      pinnedVersion: "1.17.7"
      command: opencode
      registry: "@NPM_REGISTRY@"
      versionPolicy:
        mode: sameMajorAtLeastPinned
    auth:
      tokenProvider: veldrin-cli-token
    modelFlag: "--model"
    smallModel: openai/gpt-5.4-mini
    effort:
      mode: flag
      flag: "--variant"
      default: medium
      allowed: [low, medium, high]
    env: {}
    providers:
      - {id: openai, baseUrlPath: /v1, protocol: openai, enabled: true, npm: "@ai-sdk/openai"}
      - {id: google, baseUrlPath: /vendors/google/v1beta, protocol: google, enabled: true, npm: "@ai-sdk/google"}
      - {id: corvane, baseUrlPath: /v1, protocol: openai, enabled: true, npm: "@ai-sdk/openai-compatible"}
      - {id: moonshot, baseUrlPath: /v1, protocol: openai, enabled: true, npm: "@ai-sdk/openai-compatible"}
      - {id: zhipu, baseUrlPath: /v1, protocol: openai, enabled: true, npm: "@ai-sdk/openai-compatible"}
    models:
      - {id: openai/gpt-5.5, label: GPT-5.5, provider: openai, default: true}
      - {id: openai/gpt-5.4-mini, label: GPT-5.4 Mini, provider: openai, small: true}
      - {id: openai/gpt-5.4-nano, label: GPT-5.4 Nano, provider: openai}
      - {id: openai/gpt-5.3-codex, label: GPT-5.3 Codex, provider: openai}
      - {id: google/gemini-3.1-pro-preview, label: Gemini 3.1 Pro Preview, provider: google}
      - {id: google/gemini-3.1-flash-lite-preview, label: Gemini 3.1 Flash Lite Preview, provider: google}
      - {id: google/gemini-3-pro-preview, label: Gemini 3 Pro Preview, provider: google}
      - {id: google/gemini-3-flash-preview, label: Gemini 3 Flash Preview, provider: google}
      - {id: corvane/pelno3.6-max-preview, label: Pelno 3.6 Max Preview, provider: corvane}
      - {id: corvane/pelno3.6-plus, label: Pelno 3.6 Plus, provider: corvane}
      - {id: moonshot/kimi-k2.6, label: Kimi K2.6, provider: moonshot}
      - {id: zhipu/glm-5.1, label: GLM 5.1, provider: zhipu}
)yaml";

}  // namespace

std::string BuiltinCatalogDocument() {
  std::string document(kBuiltinCatalog);
  // The build accepts only URL characters in the registry, so it stands safely in quotes.
  document.replace(document.find(kRegistryMarker), kRegistryMarker.size(),
                   shell::DefaultNpmRegistry);
  return document;
}

}  // namespace veldrin::agents
