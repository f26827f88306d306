#include "agents/launch.h"

#include <fmt/format.h>

#include <algorithm>

#include "agents/agent_process.h"
#include "agents/catalog_load.h"
#include "agents/child_env.h"
#include "agents/gateway_key.h"
#include "agents/lookups.h"
#include "agents/name_sets.h"
#include "agents/opencode_config.h"
#include "client/api_call.h"
#include "client/resolve.h"
#include "installers/claude.h"
#include "installers/opencode.h"
#include "installers/upgrade_worker.h"
#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/file_owner.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "provision/layout.h"
#include "settings/log.h"
#include "util/strings.h"
#include "util/url.h"

namespace veldrin::agents {
namespace {

// True when an argument is the flag itself or the flag joined to a value by "=".
bool CarriesFlag(const std::vector<std::string>& args, const std::string& flag) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) {
    return a == flag || (a.size() > flag.size() && a.starts_with(flag) && a[flag.size()] == '=');
  });
}

// The settings file the npm agent reads besides its configuration document: created empty ("{}")
// so that the agent never falls back to a settings file of the user's own.
util::Result<std::string> EnsureOpencodeSettingsFile() {
  const std::string dir =
      provision::JoinPath({provision::SharedVendorPath(), kOpencodeSettingsDir});
  const std::string path = provision::JoinPath({dir, kOpencodeSettingsFile});
  VELDRIN_TRY(platform::MakeDirs(dir, 0700));
  const auto info = platform::StatPath(path);
  const bool missing = !info && info.error().Is(util::ErrorKind::kNotFound);
  if (!missing) {
    VELDRIN_TRY(info);
    auto text = platform::ReadWholeFile(path);
    if (text && !text->empty()) return path;
  }
  VELDRIN_TRY(platform::WriteFileAtomic(path, "{}\n", {.file_mode = 0600, .dir_mode = 0}));
  return path;
}

}  // namespace

std::vector<std::string> BuildAgentArgs(const AgentSpec& entry, const std::string& model_value,
                                        const std::string& effort,
                                        const std::vector<std::string>& args) {
  const std::string flag = entry.model_flag.empty() ? kDefaultModelFlag : entry.model_flag;
  std::vector<std::string> prefix;
  if (!model_value.empty() && !CarriesFlag(args, flag)) {
    prefix.insert(prefix.end(), {flag, model_value});
  }
  const std::string& effort_flag = entry.effort.flag;
  if (!effort.empty() && entry.effort.mode == "flag" && !effort_flag.empty() &&
      !CarriesFlag(args, effort_flag)) {
    prefix.insert(prefix.end(), {effort_flag, effort});
  }
  if (prefix.empty()) return args;
  std::vector<std::string> out;
  out.reserve(prefix.size() + args.size());
  auto rest = args.begin();
  if (!args.empty() && (args.front().empty() || args.front()[0] != '-')) out.push_back(*rest++);
  out.insert(out.end(), prefix.begin(), prefix.end());
  out.insert(out.end(), rest, args.end());
  return out;
}

bool HasInfoOption(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return a == "-V" || a == "-h" || a == "-v" || a == "--help" || a == kAgentInfoOption;
  });
}

std::optional<VendorManifest> ReadVendorManifestFor(const std::string& executable) {
  for (const std::string& path : SharedFileCandidates(
           executable, 6, {kManifestFileName, kManifestSiblingDir, kManifestSiblingFileName})) {
    // The manifest decides which executable may start, so one that someone else could have
    // written is not taken.
    auto data = platform::ReadOwnerControlledFile(path);
    if (data) return VendorManifest{path, std::move(*data)};
    if (!data.error().Is(util::ErrorKind::kNotFound)) {
      settings::Debugf("vendor manifest: {} is not used: {}", path, data.error().Text());
    }
  }
  return std::nullopt;
}

std::optional<VendorManifest> ReadVendorManifest() {
  auto executable = platform::ExecutablePath();
  if (!executable) return std::nullopt;
  return ReadVendorManifestFor(*executable);
}

util::Result<std::vector<std::string>> BuildOpencodeEnv(const std::string& key,
                                                        const std::string& small_model,
                                                        bool info_only) {
  std::vector<std::string> env = InheritedEnvList([](std::string_view name) {
    return IsOpencodeReservedEnv(name) || IsOpencodeStrippedEnv(name);
  });
  SetEnvEntry(env, kOpencodeNoAutoUpdateVar, "1");
  SetEnvEntry(env, kOpencodeNoModelsFetchVar, "1");
  if (auto settings_file = EnsureOpencodeSettingsFile()) {
    SetEnvEntry(env, kOpencodeSettingsVar, *settings_file);
  } else {
    settings::Debugf("opencode settings file: {}", settings_file.error().Text());
  }
  const std::string shared = provision::SharedVendorPath();
  (void)platform::MakeDirs(shared, 0700);
  SetEnvEntry(env, kOpencodeConfigDirVar, shared);
  if (info_only) return env;

  const std::vector<OpencodeProviderSpec> providers = OpencodeProviderModels(kOpencodeAgentName);
  auto auth = BuildOpencodeAuthEntry(key, providers);
  if (!auth) return util::Wrap(auth.error(), "build the opencode credentials");
  auto config = BuildOpencodeConfig(client::WebURL(), key, providers, small_model);
  if (!config) return util::Wrap(config.error(), "build the opencode configuration");
  SetEnvEntry(env, kOpencodeAuthContentVar, *auth);
  SetEnvEntry(env, kOpencodeConfigContentVar, *config);
  return env;
}

util::Status LaunchClaude(const util::Context& ctx, const platform::Clock& clock,
                          const std::string& effort, const std::vector<std::string>& args,
                          const AgentSpec& entry) {
  if (!args.empty() &&
      (args.front() == "update" || args.front() == "install" || args.front() == "upgrade")) {
    settings::Debugf("claude: \"{}\" runs the install-or-upgrade worker", args.front());
    return installers::EnsureAgentUpdated(ctx, false);
  }
  const bool info_only = HasInfoOption(args);
  std::string key;
  if (!info_only) {
    VELDRIN_TRY_ASSIGN(key, FetchGatewayKey(ctx, clock));
  }
  auto exe = installers::ClaudeInstall(ctx);
  if (!exe) return util::Wrap(exe.error(), "install claude");
  if (exe->empty()) return util::Failf("install claude: no executable was found");
  const std::optional<VendorManifest> manifest = ReadVendorManifest();
  VELDRIN_TRY(installers::VerifyClaudeBinary(manifest ? manifest->data : std::string_view(),
                                             manifest ? manifest->path : std::string_view()));
  if (info_only) return RunAgentProcess(ctx, *exe, args, "claude", BuildChildEnv("", false));

  installers::StartClaudeUpdateCheck();
  std::vector<std::string> env = BuildChildEnv(key, true);
  if (!effort.empty() && entry.effort.mode == "env" && !entry.effort.env.empty()) {
    SetEnvEntry(env, entry.effort.env, effort);
  }
  const std::string& base_url_env = entry.auth.base_url_env;
  std::string base_url;
  for (const std::string& item : env) {
    if (EnvEntryName(item) == base_url_env) {
      base_url = item.substr(base_url_env.size() + 1);
      break;
    }
  }
  settings::Debugf("claude: {}={}", base_url_env, util::MaskUserInfo(base_url));
  return RunAgentProcess(ctx, *exe, args, "claude", env);
}

util::Status LaunchOpencode(const util::Context& ctx, const platform::Clock& clock,
                            provision::AgentInstaller& installer, const std::string& small_model,
                            const std::vector<std::string>& args, const AgentSpec& entry) {
  const bool info_only = HasInfoOption(args);
  std::string key;
  if (!info_only) {
    VELDRIN_TRY_ASSIGN(key, FetchGatewayKey(ctx, clock));
    if (key.empty()) return util::Failf("the platform returned an empty gateway key");
  }
  VELDRIN_TRY_ASSIGN(const std::string exe, installer.EnsureInstalled(ctx));
  if (exe.empty()) {
    return util::Failf("installer \"{}\" gave no executable for \"{}\"", installer.Name(),
                       installer.Name());
  }
  VELDRIN_TRY_ASSIGN(std::vector<std::string> env, BuildOpencodeEnv(key, small_model, info_only));
  // The catalogue's own variables reach the npm agent too (completion took the reserved names
  // out of them).
  for (const auto& [name, value] : entry.env) SetEnvEntry(env, name, value);
  return RunAgentProcess(ctx, exe, args, installer.Name(), env);
}

util::Result<AgentTarget> FindAgentTarget(const std::string& agent) {
  std::optional<AgentSpec> entry = ResolveAgent(agent);
  if (!entry) {
    return util::Failf("unknown agent \"{}\" (available: {})", agent,
                       util::Join(AgentNames(), ", "));
  }
  std::shared_ptr<provision::AgentInstaller> installer = provision::LookupInstaller(agent);
  if (!installer) {
    return util::Failf("no installer for agent \"{}\" (installers: {})", agent,
                       util::Join(provision::InstallerNames(), ", "));
  }
  return AgentTarget{std::move(*entry), std::move(installer)};
}

util::Status RunCode(const util::Context& ctx, const platform::Clock& clock,
                     const CodeRequest& request) {
  const std::string agent = request.agent.empty() ? DefaultAgentName() : request.agent;
  if (agent.empty()) {
    return util::Failf("no agent given and the catalogue names no default (installers: {})",
                       util::Join(provision::InstallerNames(), ", "));
  }
  client::ClearEndpointCache();
  VELDRIN_TRY_ASSIGN(const AgentTarget target, FindAgentTarget(agent));
  const AgentSpec& entry = target.entry;
  const std::shared_ptr<provision::AgentInstaller>& installer = target.installer;

  std::vector<std::string> model_ids;
  for (const AgentModel& m : entry.models) model_ids.push_back(m.id);
  // A model text that is no model of the agent fails, naming the agent's models.
  const auto resolve = [&](const std::string& text, const char* what) -> util::Result<std::string> {
    if (text.empty()) return std::string();
    ResolvedModel resolved = ResolveModel(entry, text);
    if (!resolved.found) {
      return util::Failf("unknown {} \"{}\" for agent \"{}\" (available: {})", what, text, agent,
                         util::Join(model_ids, ", "));
    }
    return std::move(resolved.value);
  };

  std::string model = request.model;
  if (model.empty()) {
    const auto first_default = std::find_if(entry.models.begin(), entry.models.end(),
                                            [](const AgentModel& m) { return m.is_default; });
    if (first_default != entry.models.end()) {
      model = first_default->id;
    } else if (!entry.models.empty()) {
      model = entry.models.front().id;
    }
  }
  VELDRIN_TRY_ASSIGN(const std::string model_value, resolve(model, "model"));

  const std::vector<std::string>& allowed = entry.effort.allowed;
  if (!request.effort.empty() &&
      std::find(allowed.begin(), allowed.end(), request.effort) == allowed.end()) {
    return util::Failf("unknown effort \"{}\" for agent \"{}\" (available: {})", request.effort,
                       agent, util::Join(allowed, ", "));
  }

  const std::string small = request.small_model.empty() ? entry.small_model : request.small_model;
  VELDRIN_TRY_ASSIGN(const std::string small_value, resolve(small, "small model"));

  const std::vector<std::string> args =
      BuildAgentArgs(entry, model_value, request.effort, request.args);
  const std::string kind = installer->Name();
  if (kind == installers::kOpencodeName) {
    return LaunchOpencode(ctx, clock, *installer, small_value, args, entry);
  }
  if (kind == installers::kClaudeName) return LaunchClaude(ctx, clock, request.effort, args, entry);
  return util::Failf("agent \"{}\" has no launcher", agent);
}

}  // namespace veldrin::agents
