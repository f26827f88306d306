#pragma once

// Readable values in test failures: GoogleTest finds these beside the catalogue types.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <ostream>

#include "agents/catalog.h"

namespace veldrin::agents {

inline std::string Describe(const AgentModel& m) {
  return fmt::format("{{id={} label={} value={} provider={} default={} small={}}}", m.id, m.label,
                     m.value, m.provider, m.is_default, m.is_small);
}
inline std::string Describe(const AgentProvider& p) {
  return fmt::format("{{id={} path={} protocol={} enabled={} npm={}}}", p.id, p.base_url_path,
                     p.protocol, p.enabled, p.npm);
}
inline std::string Describe(const AgentEffort& e) {
  return fmt::format("{{mode={} env={} flag={} default={} allowed={}}}", e.mode, e.env, e.flag,
                     e.default_level, e.allowed);
}
inline std::string Describe(const AgentSpec& s) {
  std::string out = fmt::format(
      "kind={} label={} runtime={{{} {} {} {} {}}} auth={{{} {} {}}} modelFlag={} effort={} "
      "smallModel={} env={} allowedEnv={} command={} tokenProvider={} baseUrlEnv={} apiKeyEnv={} "
      "args={} modelEnv={} hasModels={}",
      s.kind, s.label, s.runtime.package, s.runtime.pinned_version, s.runtime.command,
      s.runtime.registry, s.runtime.version_policy.mode, s.auth.token_provider, s.auth.base_url_env,
      s.auth.api_key_env, s.model_flag, Describe(s.effort), s.small_model, s.env, s.allowed_env,
      s.command, s.token_provider, s.base_url_env, s.api_key_env, s.args, s.model_env,
      s.has_models);
  for (const AgentProvider& p : s.providers) out += "\n    provider " + Describe(p);
  for (const AgentModel& m : s.models) out += "\n    model " + Describe(m);
  return out;
}
inline std::string Describe(const AgentCatalogue& c) {
  std::string out = fmt::format("version={} defaultAgent={}", c.version, c.default_agent);
  for (const auto& [name, agent] : c.agents) out += "\n  " + name + ": " + Describe(agent);
  return out;
}

inline void PrintTo(const AgentModel& v, std::ostream* os) { *os << Describe(v); }
inline void PrintTo(const AgentProvider& v, std::ostream* os) { *os << Describe(v); }
inline void PrintTo(const AgentEffort& v, std::ostream* os) { *os << Describe(v); }
inline void PrintTo(const AgentSpec& v, std::ostream* os) { *os << Describe(v); }
inline void PrintTo(const AgentCatalogue& v, std::ostream* os) { *os << Describe(v); }

}  // namespace veldrin::agents
