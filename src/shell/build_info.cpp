/*
 * Keeps the registered editions of the client and derives its version texts, registry match and
 * permitted commands from the chosen one. Registration must come before the first CurrentBuildInfo
 * call, which fixes the choice for the rest of the process and exits with code 2 unless exactly
 * one edition is present. The version functions at the end combine that edition with the texts
 * fixed at build time.
 */
#include "shell/build_info.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "shell/build_stamp.h"
#include "util/strings.h"
#include "util/time_text.h"
#include "util/url.h"

namespace veldrin::shell {
namespace {

// The mutex and the list are function-local statics, so they exist from their first use, even when
// an edition registers during static initialisation.
std::mutex& RegistryMutex() {
  static std::mutex mu;
  return mu;
}

std::vector<BuildInfo>& Registered() {
  static std::vector<BuildInfo> list;
  return list;
}

[[noreturn]] void DieBuildDefect(const std::string& message) {
  std::fprintf(stderr, "veldrin: %s\n", message.c_str());
  std::exit(2);
}

}  // namespace

// With suffix "-beta" and stamp "20250102150405", "1.4.0" becomes "1.4.0-beta.20250102150405". A
// version that already has a "-", such as "1.4.0-rc", gets the suffix alone: "1.4.0-rc-beta". The
// same holds for an empty or "unknown" stamp.
std::string BuildInfo::VersionString(const std::string& version, const std::string& stamp) const {
  if (version_suffix.empty()) return version;
  if (version.find('-') != std::string::npos) return version + version_suffix;
  if (stamp.empty() || stamp == "unknown") return version + version_suffix;
  return version + version_suffix + "." + stamp;
}

// A text that does not parse, such as "2025-01 nightly", becomes "202501nightly"; one with nothing
// left, such as "--", becomes "unknown".
std::string BuildStamp(const std::string& build_time) {
  if (auto t = util::ParseRFC3339(build_time)) return util::FormatCompactStamp(*t);
  std::string rest;
  for (char c : build_time) {
    if (c != '-' && c != ':' && c != ' ') rest.push_back(c);
  }
  return rest.empty() ? "unknown" : rest;
}

std::string BuildInfo::FullVersionLine(const std::string& version, const std::string& commit,
                                       const std::string& build_time) const {
  const std::string shown = VersionString(version, BuildStamp(build_time));
  const std::string commit_text = commit.empty() ? "unknown" : commit;
  // Without a build time the line shows the current time, while the stamp inside the version
  // counts as "unknown".
  const std::string time_text =
      build_time.empty() ? util::FormatRFC3339(std::chrono::system_clock::now()) : build_time;
  return fmt::format("veldrin {} ({}; commit {}; built {})", shown, edition, commit_text,
                     time_text);
}

bool BuildInfo::MatchesRegistry(const std::string& url) const {
  if (default_registry.empty()) return false;
  auto registry = util::ParseUrl(default_registry);
  auto candidate = util::ParseUrl(url);
  // A URL that does not parse matches nothing, just like an edition without a default registry.
  if (!registry || !candidate) return false;
  if (!util::EqualFold(candidate->scheme, registry->scheme)) return false;
  if (!util::EqualFold(candidate->host, registry->host)) return false;
  return candidate->port == registry->port;
}

bool BuildInfo::AllowsLogin(const std::string& method) const {
  const auto it = login_methods.find(method);
  // An entry held with false counts the same as a missing one.
  return it != login_methods.end() && it->second;
}

bool BuildInfo::HasSubcommand(const std::string& name) const {
  const auto it = enabled_commands.find(name);
  return it != enabled_commands.end() && it->second;
}

void RegisterBuildInfo(const BuildInfo& info) {
  std::lock_guard lock(RegistryMutex());
  for (const BuildInfo& existing : Registered()) {
    // The first registration of an edition stays; later ones do not update its fields.
    if (existing.edition == info.edition) return;
  }
  Registered().push_back(info);
}

BuildInfo CurrentBuildInfo() {
  static std::once_flag once;
  static BuildInfo chosen;
  // The choice is made once and copied, so callers get their own BuildInfo and later registrations
  // change nothing.
  std::call_once(once, [] {
    std::lock_guard lock(RegistryMutex());
    const auto& list = Registered();
    if (list.empty()) DieBuildDefect("no edition is registered in this build");
    if (list.size() > 1) {
      std::vector<std::string> names;
      names.reserve(list.size());
      for (const BuildInfo& info : list) names.push_back(info.edition);
      DieBuildDefect("more than one edition is registered in this build: " +
                     util::Join(names, ", "));
    }
    chosen = list.front();
  });
  return chosen;
}

// Only builds the record; it takes effect once passed to RegisterBuildInfo. Command groups not
// listed here are refused by HasSubcommand.
BuildInfo PublicEdition() {
  BuildInfo info;
  info.edition = "openveld-public";
  info.edition_title = "Veldrin public edition";
  info.version_suffix = "";
  info.edition_switch = true;
  info.npm_package_name = "@openveld/veldrin";
  info.default_registry = DefaultNpmRegistry;
  info.self_upgrade_disabled = false;
  info.login_methods = {{"oauth", true}};
  info.login_text = "";
  info.edition_note = "Public build for the sg and cn sites.";
  for (const char* name : {"version", "doctor", "upgrade", "session", "drive", "user", "page",
                           "login", "logout", "code", "studio", "site", "computer", "endpoints"}) {
    info.enabled_commands[name] = true;
  }
  info.site_selection_enabled = true;
  return info;
}

std::string CurrentVersionLine() {
  return CurrentBuildInfo().FullVersionLine(ClientVersion, BuildCommit, BuildTime);
}

std::string CurrentVersionString() {
  return CurrentBuildInfo().VersionString(ClientVersion, BuildStamp(BuildTime));
}

std::string UserAgent() { return std::string("veldrin/") + ClientVersion; }

}  // namespace veldrin::shell
