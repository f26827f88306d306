#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/catalog.h"
#include "platform/clock.h"
#include "provision/installer.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::agents {

/// An information option of the agents beside -V, -h, -v and --help: with any of them the agent
/// starts without a sign-in and without a key.
inline constexpr const char* kAgentInfoOption = "--show-version";

/// The npm agent's variables that the launch sets: its two "1" switches (no self-update, no model
/// list fetched from outside), its settings file and its configuration folder, and the
/// credentials and configuration documents.
inline constexpr const char* kOpencodeNoAutoUpdateVar = "OPENCODE_DISABLE_AUTOUPDATE";
inline constexpr const char* kOpencodeNoModelsFetchVar = "OPENCODE_DISABLE_MODELS_FETCH";
inline constexpr const char* kOpencodeSettingsVar = "OPENCODE_CONFIG";
inline constexpr const char* kOpencodeConfigDirVar = "OPENCODE_CONFIG_DIR";
inline constexpr const char* kOpencodeAuthContentVar = "OPENCODE_AUTH_CONTENT";
inline constexpr const char* kOpencodeConfigContentVar = "OPENCODE_CONFIG_CONTENT";
/// The npm agent's settings file, in this folder of the shared vendor path.
inline constexpr const char* kOpencodeSettingsDir = "catalog";
inline constexpr const char* kOpencodeSettingsFile = "opencode.json";

/// The vendor-cache manifest beside the executable: "shared/<file>" in its folder or up to five
/// parents, or "shared/<sibling file>" of the package folder beside each of them.
inline constexpr const char* kManifestFileName = "veldrin-manifest.json";
inline constexpr const char* kManifestSiblingDir = "veldrin-catalog";
inline constexpr const char* kManifestSiblingFileName = "manifest.json";

/// What `code` was asked: the four flag values and the arguments for the agent.
struct CodeRequest {
  std::string agent;
  std::string model;
  std::string small_model;
  std::string effort;
  std::vector<std::string> args;
};

/// A catalogue agent, completed, and its installer.
struct AgentTarget {
  AgentSpec entry;
  std::shared_ptr<provision::AgentInstaller> installer;
};
/// The agent of the catalogue and its installer; an unknown agent fails listing the catalogue's
/// agents, one without an installer listing the installers.
util::Result<AgentTarget> FindAgentTarget(const std::string& agent);

/// Resolves agent, model, effort and small model against the catalogue (an unknown one fails,
/// listing the choices), builds the agent's arguments and runs its launcher. On success the
/// process ends with the agent's exit status; errors come back before the agent starts.
util::Status RunCode(const util::Context& ctx, const platform::Clock& clock,
                     const CodeRequest& request);

/// The agent's argument list: the model flag with the model value, and for an effort passed as a
/// flag that flag with the effort, each left out when the arguments already carry it ("--flag" or
/// "--flag=..."); a first argument that is no option (a subcommand of the agent) stays first.
std::vector<std::string> BuildAgentArgs(const AgentSpec& entry, const std::string& model_value,
                                        const std::string& effort,
                                        const std::vector<std::string>& args);

/// True when an argument is -V, -h, -v, --help or kAgentInfoOption.
bool HasInfoOption(const std::vector<std::string>& args);

/// The vendor-cache agent: a first argument "update", "install" or "upgrade" runs the
/// install-or-upgrade worker instead; otherwise sign-in and key (not for information options),
/// install, manifest check, background update check, environment, and the agent's run.
util::Status LaunchClaude(const util::Context& ctx, const platform::Clock& clock,
                          const std::string& effort, const std::vector<std::string>& args,
                          const AgentSpec& entry);

/// The npm agent: sign-in and key (not for information options), the installer's executable,
/// the environment of BuildOpencodeEnv, and the agent's run.
util::Status LaunchOpencode(const util::Context& ctx, const platform::Clock& clock,
                            provision::AgentInstaller& installer, const std::string& small_model,
                            const std::vector<std::string>& args, const AgentSpec& entry);

/// The npm agent's environment: the client's own less the names the launch controls, the two
/// switches, the settings file ("{}\n", 0600, created when missing or empty) and the shared
/// folder (0700); unless `info_only`, also the credentials and configuration documents for the
/// gateway at the web URL.
util::Result<std::vector<std::string>> BuildOpencodeEnv(const std::string& key,
                                                        const std::string& small_model,
                                                        bool info_only);

/// A manifest file that was read: where, and its bytes.
struct VendorManifest {
  std::string path;
  std::string data;
};
/// The first readable manifest beside the running executable, none when there is none.
std::optional<VendorManifest> ReadVendorManifest();
/// The same for an executable at the given path. Only files that only their owner (this user or
/// root) can change are read.
std::optional<VendorManifest> ReadVendorManifestFor(const std::string& executable);

}  // namespace veldrin::agents
