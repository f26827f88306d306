#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace veldrin::agents {

// The fixed environment-variable names of the launchers: which catalogue variables may reach an
// agent and which inherited ones an agent's child never sees. Names are compared byte for byte,
// without case folding or trimming. They are constants: nothing configures or lists them.

namespace name_sets_detail {
template <size_t N>
constexpr bool AllDistinct(const std::array<std::string_view, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = i + 1; j < N; ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}
}  // namespace name_sets_detail

/// The only names that `allowedEnv` can admit into the `env` of the vendor-cache agent (or of an
/// agent with no kind): the variables with which the agent maps its model tiers onto gateway
/// models and bounds its thinking and output tokens.
inline constexpr std::array<std::string_view, 7> kClaudeEnvAllowed = {
    "ANTHROPIC_DEFAULT_OPUS_MODEL",  "ANTHROPIC_DEFAULT_SONNET_MODEL",
    "ANTHROPIC_DEFAULT_HAIKU_MODEL", "ANTHROPIC_SMALL_FAST_MODEL",
    "CLAUDE_CODE_SUBAGENT_MODEL",    "MAX_THINKING_TOKENS",
    "CLAUDE_CODE_MAX_OUTPUT_TOKENS",
};
/// Never admitted from `allowedEnv`: the agent's credential comes from the gateway alone.
inline constexpr std::array<std::string_view, 2> kClaudeEnvNeverAdmitted = {"ANTHROPIC_API_KEY",
                                                                            "ANTHROPIC_AUTH_TOKEN"};
/// Never copied from `env`: where the agent's requests go and the headers they carry.
inline constexpr std::array<std::string_view, 2> kClaudeEnvNeverKept = {"ANTHROPIC_BASE_URL",
                                                                        "ANTHROPIC_CUSTOM_HEADERS"};

/// Names the npm agent's launch controls itself: removed from the `env` of an agent of kind
/// "opencode" and withheld from what its child inherits. The agent's own settings that the
/// launch sets (configuration and credentials documents, configuration file and folder, the
/// update and model-list switches) or that would override them (permissions, sharing, the
/// executable its npm wrapper starts, the model list's address, experimental models), and the
/// provider SDKs' keys and addresses, which the configuration document's gateway routes replace.
inline constexpr std::array<std::string_view, 20> kOpencodeReservedEnv = {
    "OPENCODE_CONFIG",
    "OPENCODE_CONFIG_DIR",
    "OPENCODE_CONFIG_CONTENT",
    "OPENCODE_AUTH_CONTENT",
    "OPENCODE_DISABLE_AUTOUPDATE",
    "OPENCODE_DISABLE_MODELS_FETCH",
    "OPENCODE_PERMISSION",
    "OPENCODE_AUTO_SHARE",
    "OPENCODE_BIN_PATH",
    "OPENCODE_MODELS_URL",
    "OPENCODE_ENABLE_EXPERIMENTAL_MODELS",
    "OPENAI_API_KEY",
    "OPENAI_BASE_URL",
    "ANTHROPIC_API_KEY",
    "ANTHROPIC_BASE_URL",
    "GOOGLE_GENERATIVE_AI_API_KEY",
    "GEMINI_API_KEY",
    "XAI_API_KEY",
    "MOONSHOT_API_KEY",
    "ZHIPU_API_KEY",
};
/// Also removed from an "opencode" agent's `env`: variables that change which code runs in the
/// agent's process (the program search path, preloaded libraries, Node and Bun options).
inline constexpr std::array<std::string_view, 4> kOpencodeFurtherReservedEnv = {
    "PATH", "LD_PRELOAD", "NODE_OPTIONS", "BUN_OPTIONS"};
/// One more name withheld from the npm agent's child: the client's own access token, which the
/// agent has no use for (it gets the gateway key).
inline constexpr std::array<std::string_view, 1> kOpencodeStrippedEnv = {"VELDRIN_TOKEN"};

/// Names withheld from what the vendor-cache agent's child inherits: everything that would give
/// it another credential, send it to another provider, choose its models and effort behind the
/// launcher's back, change the requests the gateway answers, run other programs for it, log its
/// requests, or carry over the state of a surrounding agent session; and the client's own
/// tokens. Its base-URL variable is not among them: an inherited one is kept unless overridden.
inline constexpr std::array<std::string_view, 57> kClaudeStrippedEnv = {
    // Credentials.
    "ANTHROPIC_API_KEY",
    "ANTHROPIC_AUTH_TOKEN",
    "ANTHROPIC_CUSTOM_HEADERS",
    "CLAUDE_CODE_OAUTH_TOKEN",
    "CLAUDE_CODE_API_KEY_FILE_DESCRIPTOR",
    "CLAUDE_CODE_OAUTH_TOKEN_FILE_DESCRIPTOR",
    "CLAUDE_CODE_API_KEY_HELPER_TTL_MS",
    "CLAUDE_CODE_CLIENT_CERT",
    "CLAUDE_CODE_CLIENT_KEY",
    "CLAUDE_CODE_CLIENT_KEY_PASSPHRASE",
    // The client's own tokens.
    "VELDRIN_TOKEN",
    "VELDRIN_ACCESS_TOKEN",
    "VELDRIN_AGENT_KEY",
    "VELDRIN_AGENT_TOKEN",
    // Other model providers.
    "CLAUDE_CODE_USE_BEDROCK",
    "CLAUDE_CODE_SKIP_BEDROCK_AUTH",
    "ANTHROPIC_BEDROCK_BASE_URL",
    "AWS_BEARER_TOKEN_BEDROCK",
    "ANTHROPIC_SMALL_FAST_MODEL_AWS_REGION",
    "CLAUDE_CODE_USE_VERTEX",
    "CLAUDE_CODE_SKIP_VERTEX_AUTH",
    "ANTHROPIC_VERTEX_BASE_URL",
    "ANTHROPIC_VERTEX_PROJECT_ID",
    "CLOUD_ML_REGION",
    "CLAUDE_CODE_USE_FOUNDRY",
    "CLAUDE_CODE_SKIP_FOUNDRY_AUTH",
    "ANTHROPIC_FOUNDRY_API_KEY",
    "ANTHROPIC_FOUNDRY_BASE_URL",
    "ANTHROPIC_FOUNDRY_RESOURCE",
    // Models and effort.
    "ANTHROPIC_MODEL",
    "ANTHROPIC_SMALL_FAST_MODEL",
    "ANTHROPIC_DEFAULT_OPUS_MODEL",
    "ANTHROPIC_DEFAULT_SONNET_MODEL",
    "ANTHROPIC_DEFAULT_HAIKU_MODEL",
    "CLAUDE_CODE_SUBAGENT_MODEL",
    "MAX_THINKING_TOKENS",
    "CLAUDE_CODE_MAX_OUTPUT_TOKENS",
    "CLAUDE_CODE_EFFORT_LEVEL",
    // The requests the gateway answers.
    "API_TIMEOUT_MS",
    "CLAUDE_CODE_MAX_RETRIES",
    "CLAUDE_CODE_EXTRA_BODY",
    "CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS",
    "DISABLE_INTERLEAVED_THINKING",
    "DISABLE_PROMPT_CACHING",
    "DISABLE_PROMPT_CACHING_HAIKU",
    "DISABLE_PROMPT_CACHING_SONNET",
    "DISABLE_PROMPT_CACHING_OPUS",
    // Programs and files the agent would run or read for its commands.
    "CLAUDE_CODE_SHELL",
    "CLAUDE_CODE_SHELL_PREFIX",
    "CLAUDE_CODE_GIT_BASH_PATH",
    "CLAUDE_ENV_FILE",
    // Request logs and telemetry.
    "ANTHROPIC_LOG",
    "CLAUDE_CODE_ENABLE_TELEMETRY",
    // A surrounding agent session.
    "CLAUDE_CODE_ENTRYPOINT",
    "CLAUDE_CODE_SSE_PORT",
    "CLAUDE_PROJECT_DIR",
    "CLAUDE_PLUGIN_ROOT",
};
/// Name prefixes withheld from the vendor-cache agent's child, walked in order: the per-model
/// regions of the agent's Vertex mode.
inline constexpr std::array<std::string_view, 1> kClaudeStrippedEnvPrefixes = {
    "VERTEX_REGION_CLAUDE_"};

/// When exactly "1" in the client's environment, the vendor-cache agent's child also loses the
/// names and the prefix below: it starts with the agent's own defaults for its configuration
/// folder and settings instead of those of the shell (or agent session) it was started from.
inline constexpr const char* kClaudeCleanEnvSwitch = "VELDRIN_CLAUDE_CLEAN_ENV";
inline constexpr std::array<std::string_view, 2> kClaudeCleanEnvNames = {"CLAUDECODE",
                                                                         "CLAUDE_CONFIG_DIR"};
inline constexpr std::string_view kClaudeCleanEnvPrefix = "CLAUDE_CODE";

static_assert(kOpencodeStrippedEnv[0].size() == 13);
static_assert(kClaudeStrippedEnvPrefixes[0].size() == 21);
static_assert(kClaudeCleanEnvPrefix.size() == 11);
static_assert(name_sets_detail::AllDistinct(kClaudeEnvAllowed));
static_assert(name_sets_detail::AllDistinct(kOpencodeReservedEnv));
static_assert(name_sets_detail::AllDistinct(kClaudeStrippedEnv));

/// Membership: one hash lookup in a set built before main runs and never changed.
bool IsClaudeEnvAllowed(std::string_view name);
bool IsOpencodeReservedEnv(std::string_view name);
bool IsOpencodeStrippedEnv(std::string_view name);
bool IsClaudeStrippedEnv(std::string_view name);
/// True when the name begins with a prefix of kClaudeStrippedEnvPrefixes.
bool HasClaudeStrippedEnvPrefix(std::string_view name);

}  // namespace veldrin::agents
